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
// Besides 0-15, colour 16: the terminal's own default colours (39 and 49).
class SgrColours {
 public:
  explicit SgrColours(ColourEncoding encoding);

  const std::string& foreground(std::uint8_t colour) const { return foreground_[colour]; }
  const std::string& background(std::uint8_t colour) const { return background_[colour]; }

 private:
  std::array<std::string, 17> foreground_;
  std::array<std::string, 17> background_;
};

// The entry of the terminal's palette that an encoding draws a text colour 0-15 with: an ANSI
// colour 0-15, an entry 16-255 of the 256-colour palette; -1 for exact RGB.
int paletteEntry(ColourEncoding encoding, std::uint8_t colour);
// The RGB a text colour shows in where the terminal's palette is as usual: the 256-colour
// palette's entries are the same nearly everywhere; the 16 ANSI colours differ from terminal
// to terminal, so for them, as for exact RGB, the colour itself.
std::uint32_t usualRgb(ColourEncoding encoding, std::uint8_t colour);

}  // namespace quillmor
