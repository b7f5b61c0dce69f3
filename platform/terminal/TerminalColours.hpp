#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal/ColourEncoding.hpp"
#include "platform/terminal/OscColour.hpp"

namespace quillmor {

// What the terminal says of its colours, for the border drawn in its default background: the
// default background itself (OSC 11), which is set back at the end, and the palette entries a
// colour encoding draws the 16 text colours with (OSC 4), so that the border, set as an RGB
// colour, looks like the text cells of its colour. Asked at the start with the other
// questions; the answers are taken whenever they come (GNU screen passes the OSC 11 question
// on to its own terminal, whose answer comes after screen's own device attributes).
//
// take may run on another thread than the readers; everything it changes is atomic.
class TerminalColours {
 public:
  // The palette entries the encoding draws with (none for exact RGB), then the default
  // background.
  static std::string questions(ColourEncoding encoding);

  // The text of an OSC answer. True when it said something new: the default background the
  // first time (a later answer is one to someone else's question, or after a change of ours),
  // a palette entry whenever it differs.
  bool take(std::string_view text) noexcept;

  // The default background as the terminal first answered it; nothing before that.
  std::optional<OscColour> defaultBackground() const noexcept {
    return OscColour::unpacked(background_.load(std::memory_order_acquire));
  }
  // The RGB each text colour 0-15 shows in on this terminal in an encoding: the palette entry as
  // the terminal answered it, else as usual (usualRgb).
  std::array<std::uint32_t, 16> shownColours(ColourEncoding encoding) const noexcept;

 private:
  static constexpr std::uint32_t answered = 1u << 24;
  std::atomic<std::uint64_t> background_{0};
  std::array<std::atomic<std::uint32_t>, 256> palette_{};  // answered | RGB
};

}  // namespace quillmor
