#pragma once
// The 16 text colours as a terminal should be told and show them, written out: the tests of the
// colour encoding and of the renderer compare with these, not with a formula of their own.
#include <array>
#include <cstdint>
#include <string_view>

#include "platform/terminal/ColourEncoding.hpp"

namespace quillmor::expected {

constexpr std::array<std::uint32_t, 16> textRgb = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
// The ANSI palette index (SGR 30-37 / 90-97) each text colour is drawn with.
constexpr std::array<int, 16> ansiIndex = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
// The nearest entry of the 256-colour palette to each text colour (brown AA5500: AF5F00).
constexpr std::array<int, 16> paletteEntry = {16,  19, 34, 37, 124, 127, 130, 248,
                                              240, 63, 83, 87, 203, 207, 227, 231};
// The RGB terminals define for those entries: the colour cube's levels 00 5F 87 AF D7 FF, the
// greys 08, 12, ... EE.
constexpr std::array<std::uint32_t, 16> paletteEntryRgb = {
    0x000000, 0x0000AF, 0x00AF00, 0x00AFAF, 0xAF0000, 0xAF00AF, 0xAF5F00, 0xA8A8A8,
    0x585858, 0x5F5FFF, 0x5FFF5F, 0x5FFFFF, 0xFF5F5F, 0xFF5FFF, 0xFFFF5F, 0xFFFFFF};

// The parameters of the SGR sequence that sets each text colour, as foreground and as
// background, in each encoding.
struct SgrTier {
  ColourEncoding encoding;
  std::array<std::string_view, 16> foreground;
  std::array<std::string_view, 16> background;
};
constexpr std::array<SgrTier, 3> sgrTiers = {{
    {ColourEncoding::ansi16,
     {"30", "34", "32", "36", "31", "35", "33", "37", "90", "94", "92", "96", "91", "95", "93",
      "97"},
     {"40", "44", "42", "46", "41", "45", "43", "47", "100", "104", "102", "106", "101", "105",
      "103", "107"}},
    {ColourEncoding::palette256,
     {"38;5;16", "38;5;19", "38;5;34", "38;5;37", "38;5;124", "38;5;127", "38;5;130", "38;5;248",
      "38;5;240", "38;5;63", "38;5;83", "38;5;87", "38;5;203", "38;5;207", "38;5;227", "38;5;231"},
     {"48;5;16", "48;5;19", "48;5;34", "48;5;37", "48;5;124", "48;5;127", "48;5;130", "48;5;248",
      "48;5;240", "48;5;63", "48;5;83", "48;5;87", "48;5;203", "48;5;207", "48;5;227", "48;5;231"}},
    {ColourEncoding::trueColour,
     {"38;2;0;0;0", "38;2;0;0;170", "38;2;0;170;0", "38;2;0;170;170", "38;2;170;0;0",
      "38;2;170;0;170", "38;2;170;85;0", "38;2;170;170;170", "38;2;85;85;85", "38;2;85;85;255",
      "38;2;85;255;85", "38;2;85;255;255", "38;2;255;85;85", "38;2;255;85;255", "38;2;255;255;85",
      "38;2;255;255;255"},
     {"48;2;0;0;0", "48;2;0;0;170", "48;2;0;170;0", "48;2;0;170;170", "48;2;170;0;0",
      "48;2;170;0;170", "48;2;170;85;0", "48;2;170;170;170", "48;2;85;85;85", "48;2;85;85;255",
      "48;2;85;255;85", "48;2;85;255;255", "48;2;255;85;85", "48;2;255;85;255", "48;2;255;255;85",
      "48;2;255;255;255"}},
}};

}  // namespace quillmor::expected
