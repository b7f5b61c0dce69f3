#include "platform/terminal/ColourEncoding.hpp"

#include <string_view>

#include "platform/CharacterDisplay.hpp"

namespace quillmor {

namespace {

// ANSI colour numbers run black, red, green, yellow, blue, magenta, cyan, white; the text
// colours run black, blue, green, cyan, red, magenta, brown, light grey.
constexpr std::array<char, 8> ansiDigit = {'0', '4', '2', '6', '1', '5', '3', '7'};

std::string rgbParameters(std::string_view lead, std::uint32_t rgb) {
  std::string s(lead);
  for (int shift : {16, 8, 0}) {
    s += ';';
    s += std::to_string((rgb >> shift) & 0xFF);
  }
  return s;
}

// The RGB value of entry 16-255 of the 256-colour palette: a 6 x 6 x 6 cube, then 24 greys.
// Entries 0-15 are the terminal's own ANSI colours and are not used.
constexpr std::uint32_t paletteEntryRgb(int entry) {
  if (entry >= 232) {
    const std::uint32_t grey = 8 + 10 * static_cast<std::uint32_t>(entry - 232);
    return grey << 16 | grey << 8 | grey;
  }
  constexpr std::uint32_t levels[6] = {0, 95, 135, 175, 215, 255};
  const int cube = entry - 16;
  return levels[cube / 36] << 16 | levels[cube / 6 % 6] << 8 | levels[cube % 6];
}

// The palette entry nearest to an RGB value, by squared distance.
constexpr int nearestPaletteEntry(std::uint32_t rgb) {
  int best = 16;
  long bestDistance = -1;
  for (int entry = 16; entry < 256; ++entry) {
    const std::uint32_t other = paletteEntryRgb(entry);
    long distance = 0;
    for (int shift : {16, 8, 0}) {
      const long d =
          static_cast<long>((rgb >> shift) & 0xFF) - static_cast<long>((other >> shift) & 0xFF);
      distance += d * d;
    }
    if (bestDistance < 0 || distance < bestDistance) {
      best = entry;
      bestDistance = distance;
    }
  }
  return best;
}
static_assert(nearestPaletteEntry(0xAA5500) == 130 && nearestPaletteEntry(0x000000) == 16 &&
              nearestPaletteEntry(0xFFFFFF) == 231);

}  // namespace

SgrColours::SgrColours(ColourEncoding encoding) {
  foreground_[16] = "39";
  background_[16] = "49";
  for (std::size_t colour = 0; colour < 16; ++colour) {
    auto& fg = foreground_[colour];
    auto& bg = background_[colour];
    if (encoding == ColourEncoding::trueColour) {
      fg = rgbParameters("38;2", textPalette[colour]);
      bg = rgbParameters("48;2", textPalette[colour]);
    } else if (encoding == ColourEncoding::palette256) {
      const std::string entry = std::to_string(nearestPaletteEntry(textPalette[colour]));
      fg = "38;5;" + entry;
      bg = "48;5;" + entry;
    } else if (colour < 8) {
      fg = {'3', ansiDigit[colour]};
      bg = {'4', ansiDigit[colour]};
    } else {
      fg = {'9', ansiDigit[colour - 8]};
      bg = {'1', '0', ansiDigit[colour - 8]};
    }
  }
}

int paletteEntry(ColourEncoding encoding, std::uint8_t colour) {
  if (encoding == ColourEncoding::trueColour) return -1;
  if (encoding == ColourEncoding::palette256) return nearestPaletteEntry(textPalette[colour]);
  return (colour & 8) + (ansiDigit[colour & 7] - '0');
}

std::uint32_t usualRgb(ColourEncoding encoding, std::uint8_t colour) {
  if (encoding == ColourEncoding::palette256)
    return paletteEntryRgb(nearestPaletteEntry(textPalette[colour]));
  return textPalette[colour];
}

}  // namespace quillmor
