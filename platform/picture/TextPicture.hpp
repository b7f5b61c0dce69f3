#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "platform/CharacterDisplay.hpp"

namespace quillmor {

// A rectangle of dots or pixels: left, top, width, height.
struct PictureRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const PictureRect&, const PictureRect&) = default;
};

// The 80 x 25 text display as dots, the way a colour text display draws it: cells of 8 x 16
// dots (640 x 400 in all) from the glyph table, the 16 text colours exact, blinking cells shown
// as their glyph or as a blank cell in their colours by the blink phase, and the border colour
// around the text area.
//
// The dots are kept as 0x00RRGGBB in a buffer of the text area with a ring one dot wide of the
// border colour around it, so that a scaler that blends neighbouring dots finds the border next
// to the edge of the text area. Only what changed is redrawn: paint draws the changed cells and
// says where the buffer changed. No I/O, no clock: one thread calls everything.
class TextPicture {
 public:
  static constexpr int rows = 25;
  static constexpr int columns = 80;
  static constexpr int cellWidth = 8;
  static constexpr int cellHeight = 16;
  static constexpr int textWidth = columns * cellWidth;  // 640
  static constexpr int textHeight = rows * cellHeight;   // 400
  static constexpr int bufferWidth = textWidth + 2;      // with the border ring
  static constexpr int bufferHeight = textHeight + 2;

  // A blank screen in light grey on black, border black, blinking cells shown.
  TextPicture();

  // Rows 1-25, columns 1-80; the attribute as the display takes it (bit 7 blink, bits 6-4
  // background, bits 3-0 foreground).
  void setCell(int row, int column, CellContent cell);
  // Colour 0-15; a higher bit (a background of 8-15 handed on with the border) is ignored.
  void setBorder(int colour);
  // The blink phase: hidden shows blinking cells blank.
  void setBlinkHidden(bool hidden);

  CellContent cell(int row, int column) const { return cells_[index(row, column)]; }
  int border() const noexcept { return border_; }
  bool blinkHidden() const noexcept { return blinkHidden_; }
  // Whether any cell on the screen blinks, so that a change of the blink phase shows.
  bool hasBlinkingCells() const noexcept { return blinkingCells_ > 0; }

  // Whether something changed since the last paint.
  bool changed() const noexcept { return borderChanged_ || anyCellChanged_; }
  // Draws what changed into the buffer and returns where the buffer changed: for each row of
  // cells with changes, one rectangle from its first to its last changed cell, and the four
  // sides of the ring when the border changed. The list stays valid until the next paint.
  const std::vector<PictureRect>& paint();

  // The buffer, row by row, bufferWidth dots a row: dot (x, y) of the text area is at
  // (y + 1) * bufferWidth + x + 1.
  const std::uint32_t* buffer() const noexcept { return buffer_.data(); }
  std::uint32_t dot(int x, int y) const {
    return buffer_[static_cast<std::size_t>((y + 1) * bufferWidth + (x + 1))];
  }

 private:
  static constexpr std::size_t index(int row, int column) {
    return static_cast<std::size_t>((row - 1) * columns + (column - 1));
  }
  void paintCell(int row, int column);
  void paintRing();
  void markBlinkingCells();

  std::array<CellContent, rows * columns> cells_{};
  std::array<bool, rows * columns> cellChanged_{};
  std::array<bool, rows> rowChanged_{};
  bool anyCellChanged_ = false;
  int blinkingCells_ = 0;
  bool blinkHidden_ = false;
  int border_ = 0;
  bool borderChanged_ = false;
  std::vector<std::uint32_t> buffer_;
  std::vector<PictureRect> damage_;
};

}  // namespace quillmor
