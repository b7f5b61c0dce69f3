#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace quillmor {

// How a terminal is told the 16 text colours: as its own 16 ANSI colours, as the nearest
// entries of the 256-colour palette, or as exact RGB.
enum class ColourEncoding : std::uint8_t { ansi16, palette256, trueColour };

// The parameters of the SGR sequence that sets each text colour 0-15 in one encoding, as
// foreground and as background: the ANSI colours 30-37, 90-97 and 40-47, 100-107; the palette's
// entry as 38;5;n and 48;5;n; or the RGB as 38;2;r;g;b and 48;2;r;g;b.
class SgrColours {
 public:
  explicit SgrColours(ColourEncoding encoding);

  const std::string& foreground(std::uint8_t colour) const { return foreground_[colour]; }
  const std::string& background(std::uint8_t colour) const { return background_[colour]; }

 private:
  std::array<std::string, 16> foreground_;
  std::array<std::string, 16> background_;
};

}  // namespace quillmor
