#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/Platform.hpp"
#include "platform/kit/OptionValues.hpp"
#include "platform/kit/RunOptions.hpp"
#include "platform/terminal/ColourEncoding.hpp"

namespace quillmor {

// What the command line asks for. No option changes what the show does unless it says so.
struct Options {
  enum class FrontEnd : std::uint8_t { automatic, terminal, window };

  bool help = false;
  bool version = false;
  FrontEnd frontEnd = FrontEnd::automatic;
  RunOptions run;                         // --mute, --time-of-day
  std::optional<ColourEncoding> colours;  // none: from the environment
  int scale = 0;                          // window: square pixels at N times; 0: fit
  friend bool operator==(const Options&, const Options&) = default;
};

// A command line the program does not take; what() is the one line to print.
class OptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the arguments after the program's name. Long options take their value as the next
// argument or after "=". Throws OptionError naming the option or value it refuses.
Options parseOptions(std::span<const std::string_view> arguments);

// The --help text: usage, every option, the keys.
std::string usageText();
// "quillmor X.Y.Z".
std::string versionText();

}  // namespace quillmor
