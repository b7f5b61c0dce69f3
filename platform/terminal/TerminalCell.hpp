#pragma once
#include <cstdint>

namespace quillmor {

// Besides the text colours 0-15: as a cell's foreground, a cell whose foreground does not show
// (a blank or a border cell), which any foreground will do for; as a colour the terminal is set
// to, one that is not known.
inline constexpr std::uint8_t anyColour = 0xFF;
inline constexpr std::uint8_t unknownColour = 0xFE;
// As a background: the terminal's own default background (SGR 49), which the border takes
// where the terminal lets it be set (TerminalRenderer::setBorderInDefaultBackground).
inline constexpr std::uint8_t terminalDefault = 16;

// A cell as the terminal shows it (or as it should): the glyph's code (the blank codes 0 and
// 255 as 32), foreground and background colour; not known, before anything is.
struct TerminalCell {
  std::uint8_t code = 32;
  std::uint8_t foreground = unknownColour;
  std::uint8_t background = unknownColour;
  bool known = false;
};

// Whether a cell the terminal shows looks as it should.
constexpr bool matches(const TerminalCell& shown, const TerminalCell& want) {
  return shown.known && shown.code == want.code && shown.background == want.background &&
         (want.foreground == anyColour || shown.foreground == want.foreground);
}

// A cell a frame writes: its place on the terminal, 0-based, and what it should show.
struct PendingCell {
  std::int16_t row;
  std::int16_t column;
  TerminalCell want;
};

}  // namespace quillmor
