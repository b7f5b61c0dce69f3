/*
 * Keeps a grid of text cells and draws it as coloured dots, redrawing only what changed. The
 * setters store the new state and raise flags without touching the buffer; paint then draws the
 * flagged cells and the ring, lowers the flags and reports the rectangles it touched. Several
 * changes between two paints therefore cost one drawing, and the buffer shows the old picture
 * until paint runs.
 */
#include "platform/picture/TextPicture.hpp"

#include <algorithm>

#include "platform/picture/GlyphTable.hpp"

namespace quillmor {

namespace {
constexpr std::uint8_t blinkBit = 0x80;
}  // namespace

TextPicture::TextPicture() : buffer_(bufferWidth * bufferHeight, textPalette[0]) {
  // The blank start: spaces in light grey on black draw as black dots, like the ring.
  damage_.reserve(rows + 4);
}

void TextPicture::setCell(int row, int column, CellContent cell) {
  CellContent& stored = cells_[index(row, column)];
  if (stored == cell) return;
  // Moves the count by the difference between the new and the old blink bit: +1, 0 or -1. It has
  // to run before the stored cell is overwritten.
  blinkingCells_ += ((cell.attribute & blinkBit) != 0) - ((stored.attribute & blinkBit) != 0);
  stored = cell;
  cellChanged_[index(row, column)] = true;
  // A flagged row always holds at least one flagged cell; paint relies on this when it forms the
  // row's rectangle.
  rowChanged_[static_cast<std::size_t>(row - 1)] = true;
  anyCellChanged_ = true;
}

void TextPicture::setBorder(int colour) {
  colour &= 0x0F;
  if (colour == border_) return;
  border_ = colour;
  borderChanged_ = true;
}

void TextPicture::setBlinkHidden(bool hidden) {
  if (hidden == blinkHidden_) return;
  blinkHidden_ = hidden;
  // Cells set later need no marking here: setCell flags them, and paintCell reads the phase when
  // it draws.
  if (blinkingCells_ > 0) markBlinkingCells();
}

void TextPicture::markBlinkingCells() {
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      if ((cells_[index(row, column)].attribute & blinkBit) == 0) continue;
      cellChanged_[index(row, column)] = true;
      rowChanged_[static_cast<std::size_t>(row - 1)] = true;
      anyCellChanged_ = true;
    }
  }
}

const std::vector<PictureRect>& TextPicture::paint() {
  damage_.clear();
  if (anyCellChanged_) {
    for (int row = 1; row <= rows; ++row) {
      if (!rowChanged_[static_cast<std::size_t>(row - 1)]) continue;
      rowChanged_[static_cast<std::size_t>(row - 1)] = false;
      int first = 0;
      int last = 0;
      for (int column = 1; column <= columns; ++column) {
        bool& changed = cellChanged_[index(row, column)];
        if (!changed) continue;
        changed = false;
        paintCell(row, column);
        if (first == 0) first = column;
        last = column;
      }
      // The + 1 steps over the ring: columns 3 to 5 of row 2 give x 17, y 17, width 24, height 16.
      damage_.push_back(PictureRect{(first - 1) * cellWidth + 1, (row - 1) * cellHeight + 1,
                                    (last - first + 1) * cellWidth, cellHeight});
    }
    anyCellChanged_ = false;
  }
  if (borderChanged_) {
    paintRing();
    borderChanged_ = false;
    damage_.push_back(PictureRect{0, 0, bufferWidth, 1});
    damage_.push_back(PictureRect{0, bufferHeight - 1, bufferWidth, 1});
    damage_.push_back(PictureRect{0, 1, 1, bufferHeight - 2});
    damage_.push_back(PictureRect{bufferWidth - 1, 1, 1, bufferHeight - 2});
  }
  return damage_;
}

void TextPicture::paintCell(int row, int column) {
  const CellContent cell = cells_[index(row, column)];
  const std::uint32_t foreground = textPalette[cell.attribute & 0x0F];
  // The mask keeps the blink bit out of the colour: attribute 0x9E blinks, with background 1 and
  // foreground 14.
  const std::uint32_t background = textPalette[(cell.attribute >> 4) & 0x07];
  const bool hidden = blinkHidden_ && (cell.attribute & blinkBit) != 0;
  const GlyphRows& glyph = glyphTable[cell.glyph];
  std::uint32_t* out =
      buffer_.data() + ((row - 1) * cellHeight + 1) * bufferWidth + (column - 1) * cellWidth + 1;
  for (int y = 0; y < cellHeight; ++y, out += bufferWidth) {
    const std::uint8_t bits = hidden ? 0 : glyph[static_cast<std::size_t>(y)];
    for (int x = 0; x < cellWidth; ++x)
      out[x] = (bits >> (7 - x) & 1) != 0 ? foreground : background;
  }
}

void TextPicture::paintRing() {
  const std::uint32_t colour = textPalette[static_cast<std::size_t>(border_)];
  std::fill_n(buffer_.begin(), bufferWidth, colour);
  std::fill_n(buffer_.end() - bufferWidth, bufferWidth, colour);
  // The first and last rows are filled already, corners included.
  for (int y = 1; y < bufferHeight - 1; ++y) {
    buffer_[static_cast<std::size_t>(y * bufferWidth)] = colour;
    buffer_[static_cast<std::size_t>(y * bufferWidth + bufferWidth - 1)] = colour;
  }
}

}  // namespace quillmor
