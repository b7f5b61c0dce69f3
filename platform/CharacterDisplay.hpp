#pragma once
#include <cstdint>

namespace quillmor {

// One character cell as the display holds it: a code page 437 code and a text attribute
// (bit 7 blink, bits 6-4 background, bits 3-0 foreground).
struct CellContent {
  std::uint8_t glyph = 32;
  std::uint8_t attribute = 7;
  friend bool operator==(const CellContent&, const CellContent&) = default;
};

struct CursorPlace {
  int row = 1;
  int column = 1;
  friend bool operator==(const CursorPlace&, const CursorPlace&) = default;
};

// The platform's 80 x 25 text display. Rows 1-25, columns 1-80.
class CharacterDisplay {
 public:
  virtual ~CharacterDisplay() = default;

  // What the display shows when the program takes it over.
  virtual CellContent cellAt(int row, int column) const = 0;
  virtual CursorPlace cursorAtStart() const = 0;

  // True for a display whose border colour is set directly; false for the palette kind.
  virtual bool hasDirectBorder() const = 0;
  // Palette kind only: load the standard 16 colours and set the border to colour 0.
  virtual void setStandardPalette() {}

  virtual void drawCell(int row, int column, std::uint8_t glyph, std::uint8_t attribute) = 0;
  virtual void showBorder(int colour) = 0;
  // Sounds the console bell; returns when it has sounded.
  virtual void ringBell() = 0;
  virtual void hideCursor() = 0;
  virtual void showCursor(int row, int column) = 0;
  // Where the text screen's cursor is while it is hidden, told whenever it moves while the
  // screen's printed text goes to standard output instead: a display that shares its device
  // with that output puts its own cursor there. Others ignore it.
  virtual void setCursorPlace(int /*row*/, int /*column*/) {}
};

}  // namespace quillmor
