#pragma once
#include <array>
#include <cstdint>

namespace quillmor {

// The 8 x 16 dots of one glyph: row 0 at the top, bit 7 of a row its leftmost dot.
using GlyphRows = std::array<std::uint8_t, 16>;

inline constexpr int glyphWidth = 8;
inline constexpr int glyphHeight = 16;

// The glyphs of the 256 codes of code page 437, indexed by code. The build generates the table
// from the console font it was given (tools/make_glyph_table.cpp), so the program opens no font
// file when it runs.
extern const std::array<GlyphRows, 256> glyphTable;

// Whether the dot in the given row (0-15) and column (0-7) of the code's glyph is set.
constexpr bool glyphDot(const GlyphRows& glyph, int row, int column) {
  return (glyph[static_cast<std::size_t>(row)] >> (7 - column) & 1) != 0;
}

}  // namespace quillmor
