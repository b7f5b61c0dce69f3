#pragma once
#include <array>
#include <cstdint>

namespace quillmor {

// One character cell as the display holds it: a code page 437 code and a text attribute
// (bit 7 blink, bits 6-4 background, bits 3-0 foreground).
struct CellContent {
  std::uint8_t glyph = 32;
  std::uint8_t attribute = 7;
  friend bool operator==(const CellContent&, const CellContent&) = default;
};

// Every display draws at most one picture per frame interval (about 60 a second), the
// terminal's frames and the window's alike.
inline constexpr std::int64_t frameIntervalNs = 16'666'667;

// Blinking cells alternate between their glyph and a blank cell in their colours. Each phase
// lasts 16 frames of 1/60 s (about 1.9 blinks a second), shown then hidden, counted from time 0
// of the monotonic clock, so that every display blinks in step.
inline constexpr std::int64_t blinkPhaseNs = 266'666'667;
// The number of the blink phase at a time (floor division).
constexpr std::int64_t blinkPhaseAt(std::int64_t nowNs) noexcept {
  std::int64_t phase = nowNs / blinkPhaseNs;
  if (nowNs < 0 && phase * blinkPhaseNs != nowNs) --phase;
  return phase;
}
// True in the phase in which blinking cells show blank.
constexpr bool blinkHiddenAt(std::int64_t nowNs) noexcept {
  return (blinkPhaseAt(nowNs) & 1) != 0;
}

// The 16 text colours as 0xRRGGBB: black, blue, green, cyan, red, magenta, brown, light grey,
// then their bright forms, dark grey to white.
inline constexpr std::array<std::uint32_t, 16> textPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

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
  // Sounds the console bell. A display whose bell goes on sounding after ringBell returns
  // says so with bellSounding, and its waits (Platform::sleepUntilDue) end when the sound does: the
  // text screen waits for it.
  virtual void ringBell() = 0;
  virtual bool bellSounding() const { return false; }
  virtual void hideCursor() = 0;
  virtual void showCursor(int row, int column) = 0;
  // Where the text screen's cursor is while it is hidden, told whenever it moves while the
  // screen's printed text goes to standard output instead: a display that shares its device
  // with that output puts its own cursor there. Others ignore it.
  virtual void setCursorPlace(int /*row*/, int /*column*/) {}
};

}  // namespace quillmor
