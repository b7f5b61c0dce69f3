#pragma once
// Moves between two glyphs on a blank 25 x 80 screen in attribute 7, so that no colour changes:
// the bytes that move the cursor from just after the first glyph to the second. The renderer's
// tests write them to a terminal; the pen moves' tests ask shortestMove for them directly.
#include <cstdint>
#include <string_view>

namespace quillmor::expected {

struct ShortestMove {
  const char* what;
  int fromRow, fromColumn;  // the first glyph; the cursor is then just right of it
  int toRow, toColumn;
  std::uint8_t between;  // the attribute of the cells between on the row, 7: left as they are
  std::string_view move;
};
inline constexpr ShortestMove shortestMoves[] = {
    {"the next cell", 5, 10, 5, 11, 7, ""},
    {"right, near: the blanks between written again", 5, 10, 5, 13, 7, "  "},
    {"right, near, cells of other colours between", 5, 10, 5, 13, 0x1E, "\x1b[2C"},
    {"right by one over another colour", 5, 10, 5, 12, 0x1E, "\x1b[C"},
    {"right, far", 5, 10, 5, 60, 7, "\x1b[49C"},
    {"left by one", 5, 10, 5, 10, 7, "\b"},
    {"left by three", 5, 10, 5, 8, 7, "\b\b\b"},
    {"left by many", 5, 60, 5, 50, 7, "\x1b[11D"},
    {"the start of the row", 5, 60, 5, 1, 7, "\r"},
    {"left, near the start", 5, 60, 5, 4, 7, "\r   "},
    {"the next row's start", 5, 10, 6, 1, 7, "\r\n"},
    {"the next row, same column: VT", 5, 10, 6, 11, 7, "\v"},
    {"two rows below, same column", 5, 10, 7, 11, 7, "\v\v"},
    {"three rows below, a little right: the blank between written again", 5, 10, 8, 12, 7,
     "\v\v\v "},
    {"the next row, a little left", 5, 10, 6, 9, 7, "\v\b\b"},
    {"the row above, same column: RI", 10, 10, 9, 11, 7,
     "\x1b"
     "M"},
    {"the row above, a little left", 10, 10, 9, 9, 7,
     "\x1b"
     "M\b\b"},
    {"the next row, far left", 10, 60, 11, 12, 7, "\v\x1b[49D"},
    {"the next row, near its start", 10, 60, 11, 3, 7, "\r\n  "},
    {"two rows below, far left: CUP as long as VT VT CUB", 5, 60, 7, 12, 7, "\x1b[7;12H"},
    {"two rows below, at the start", 5, 10, 7, 1, 7, "\r\n\n"},
    {"rows below, same column", 5, 10, 9, 11, 7, "\x1b[4B"},
    {"rows below, far", 5, 10, 20, 30, 7, "\x1b[20;30H"},
    {"rows above, same column", 10, 10, 8, 11, 7, "\x1b[2A"},
    {"home", 10, 10, 1, 1, 7, "\x1b[H"},
    {"column 1 of a row far off", 20, 40, 3, 1, 7, "\x1b[3H"},
    {"row 1, a column far off", 20, 40, 1, 70, 7, "\x1b[1;70H"},
    {"onto the bottom row: a line feed from the row above", 24, 5, 25, 1, 7, "\r\n"},
    {"onto the bottom row, same column", 24, 5, 25, 6, 7, "\v"},
    {"onto the bottom row from three rows above", 22, 70, 25, 71, 7, "\v\v\v"},
    {"along the bottom row", 25, 5, 25, 1, 7, "\r"},
    {"from the bottom row up", 25, 5, 1, 6, 7, "\x1b[24A"},
    {"after the last column: back to the row's start", 25, 80, 25, 1, 7, "\r"},
    {"after the last column: its row, further left", 5, 80, 5, 70, 7, "\r\x1b[69C"},
    {"after the last column: the next row", 5, 80, 6, 1, 7, "\r\n"},
};

}  // namespace quillmor::expected
