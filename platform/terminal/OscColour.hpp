#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmor {

// A colour as a terminal gives it in its answer to a colour query (OSC 4 or OSC 11 with "?"):
// rgb:R/G/B, each channel 1-4 hex digits, a fraction of the largest number of that many
// digits. Kept as given, so that the same colour can be set back exactly.
struct OscColour {
  std::array<std::uint16_t, 3> channels{};  // red, green, blue, as given
  std::array<std::uint8_t, 3> digits{};     // the hex digits of each, 1-4

  // 0xRRGGBB, each channel rounded to 8 bits.
  std::uint32_t rgb() const noexcept;
  // In 64 bits, for an atomic; never 0 (no channel has 0 digits).
  std::uint64_t packed() const noexcept;
  static std::optional<OscColour> unpacked(std::uint64_t bits) noexcept;
  friend bool operator==(const OscColour&, const OscColour&) = default;
};

// "rgb:R/G/B" as above, hex digits in either case; nothing for any other form.
std::optional<OscColour> parseOscColour(std::string_view spec) noexcept;

// What the text of an OSC answer (between Esc ] and its end) says of a colour: "11;" and the
// default background, or "4;n;" and palette entry n (0-255).
struct OscColourAnswer {
  static constexpr int defaultBackground = -1;  // entry of an OSC 11 answer
  int entry = defaultBackground;
  OscColour colour;
};
std::optional<OscColourAnswer> parseOscColourAnswer(std::string_view text) noexcept;

// Each ended by BEL, which every terminal that knows them takes, and which is shorter than ST.
// The questions: the default background's colour, a palette entry's.
inline constexpr std::string_view defaultBackgroundQuestion = "\x1b]11;?\x07";
std::string paletteEntryQuestion(int entry);
// Sets the default background to an RGB colour: OSC 11 ; #rrggbb BEL (13 bytes).
void appendSetDefaultBackground(std::string& out, std::uint32_t rgb);
// Sets it to a colour as a terminal gave it, digits and all: OSC 11 ; rgb:R/G/B BEL.
std::string setDefaultBackgroundSequence(const OscColour& colour);

}  // namespace quillmor
