/*
 * Checks how TextPicture turns a grid of 25 rows by 80 columns of character cells, plus a one-dot
 * border, into a 642 x 402 buffer of colours. The tests change cells, blink phase or border, call
 * paint(), then compare the rectangles it returns and the dots it drew. Rows and columns count
 * from 1, while dot() counts from 0 inside the text area; rectangles and buffer() include the
 * border, so they lie one dot further right and down.
 */
#include <gtest/gtest.h>

#include "platform/picture/GlyphTable.hpp"
#include "platform/picture/TextPicture.hpp"

namespace quillmor {
namespace {

// The 16 text colours as the display must show them.
constexpr std::uint32_t colours[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                       0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                       0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// Bits 0-3 hold the foreground, 4-6 the background and 7 the blink flag, so background must stay
// within 0-7. For example, attribute(12, 1, true) gives 0x80 | 0x10 | 0x0C = 0x9C.
std::uint8_t attribute(int foreground, int background, bool blink = false) {
  return static_cast<std::uint8_t>((blink ? 0x80 : 0) | background << 4 | foreground);
}

// The cell's 8 x 16 dots are its glyph in its colours (or blank in its background).
void expectCell(const TextPicture& picture, int row, int column, std::uint8_t glyph,
                std::uint32_t foreground, std::uint32_t background) {
  const GlyphRows& rows = glyphTable[glyph];
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      const std::uint32_t want = glyphDot(rows, y, x) ? foreground : background;
      // ASSERT_EQ leaves this helper at the first wrong dot, so a bad cell gives one failure
      // instead of up to 128; the calling test goes on.
      ASSERT_EQ(picture.dot((column - 1) * 8 + x, (row - 1) * 16 + y), want)
          << "row " << row << " column " << column << " dot " << x << "," << y;
    }
  }
}

// The added 1 steps over the border: cellRect(3, 5, 10) is {33, 33, 48, 16}.
PictureRect cellRect(int row, int firstColumn, int lastColumn) {
  return PictureRect{(firstColumn - 1) * 8 + 1, (row - 1) * 16 + 1,
                     (lastColumn - firstColumn + 1) * 8, 16};
}

TEST(TextPicture, StartsBlackAndUnchanged) {
  TextPicture picture;
  EXPECT_FALSE(picture.changed());
  EXPECT_TRUE(picture.paint().empty());
  for (int y = 0; y < TextPicture::bufferHeight; ++y)
    for (int x = 0; x < TextPicture::bufferWidth; ++x)
      ASSERT_EQ(picture.buffer()[y * TextPicture::bufferWidth + x], 0u);
}

TEST(TextPicture, EveryForegroundAndBackgroundColour) {
  TextPicture picture;
  for (int colour = 0; colour < 16; ++colour) {
    picture.setCell(1, colour + 1, CellContent{219, attribute(colour, 0)});  // full block
    // The background has only three bits, hence the modulo. 15 - colour never equals colour % 8,
    // so the letter always stands out from its ground.
    picture.setCell(2, colour + 1, CellContent{65, attribute(15 - colour, colour % 8)});
  }
  picture.paint();
  for (int colour = 0; colour < 16; ++colour) {
    SCOPED_TRACE(colour);
    expectCell(picture, 1, colour + 1, 219, colours[colour], colours[0]);
    expectCell(picture, 2, colour + 1, 65, colours[15 - colour], colours[colour % 8]);
  }
}

TEST(TextPicture, DamageIsTheChangedCellsOfEachRow) {
  TextPicture picture;
  picture.setCell(3, 5, CellContent{'a', 7});
  picture.setCell(3, 10, CellContent{'b', 7});
  picture.setCell(25, 80, CellContent{'c', 0x1E});
  picture.setCell(7, 1, CellContent{32, 7});  // as it was: no change
  EXPECT_TRUE(picture.changed());
  // The unchanged cells at columns 6 to 9 fall inside the first rectangle: a row gives one span
  // from its first to its last changed cell.
  const std::vector<PictureRect> want = {cellRect(3, 5, 10), cellRect(25, 80, 80)};
  EXPECT_EQ(picture.paint(), want);
  expectCell(picture, 25, 80, 'c', colours[14], colours[1]);
  EXPECT_FALSE(picture.changed());
  EXPECT_TRUE(picture.paint().empty());
}

TEST(TextPicture, BlinkingCellsShowBlankInTheHiddenPhase) {
  TextPicture picture;
  picture.setCell(4, 2, CellContent{'X', attribute(12, 1, true)});
  picture.setCell(4, 3, CellContent{'Y', attribute(12, 1)});
  EXPECT_TRUE(picture.hasBlinkingCells());
  picture.paint();
  expectCell(picture, 4, 2, 'X', colours[12], colours[1]);

  picture.setBlinkHidden(true);
  EXPECT_EQ(picture.paint(), std::vector<PictureRect>{cellRect(4, 2, 2)});
  expectCell(picture, 4, 2, 'X', colours[1], colours[1]);
  expectCell(picture, 4, 3, 'Y', colours[12], colours[1]);
  // A blinking cell drawn in the hidden phase starts blank.
  picture.setCell(9, 9, CellContent{'Z', attribute(14, 0, true)});
  picture.paint();
  expectCell(picture, 9, 9, 'Z', colours[0], colours[0]);

  picture.setBlinkHidden(false);
  EXPECT_EQ(picture.paint(), (std::vector<PictureRect>{cellRect(4, 2, 2), cellRect(9, 9, 9)}));
  expectCell(picture, 4, 2, 'X', colours[12], colours[1]);
  expectCell(picture, 9, 9, 'Z', colours[14], colours[0]);
}

TEST(TextPicture, PhaseChangeWithoutBlinkingCellsRedrawsNothing) {
  TextPicture picture;
  picture.setCell(1, 1, CellContent{'X', attribute(12, 0, true)});
  // Overwriting the only blinking cell must take it out of account again, or the phase change
  // below would redraw it.
  picture.setCell(1, 1, CellContent{'X', attribute(12, 0)});
  picture.paint();
  EXPECT_FALSE(picture.hasBlinkingCells());
  picture.setBlinkHidden(true);
  EXPECT_FALSE(picture.changed());
}

TEST(TextPicture, BorderIsTheRingAroundTheTextArea) {
  TextPicture picture;
  picture.setBorder(0x19);  // a higher bit is ignored: colour 9
  EXPECT_EQ(picture.border(), 9);
  // The top and bottom strips own the corners, so the side strips start at 1 and are 400 high, and
  // no dot is listed twice.
  const std::vector<PictureRect> ring = {
      {0, 0, 642, 1}, {0, 401, 642, 1}, {0, 1, 1, 400}, {641, 1, 1, 400}};
  EXPECT_EQ(picture.paint(), ring);
  const std::uint32_t* buffer = picture.buffer();
  for (int y = 0; y < TextPicture::bufferHeight; ++y) {
    for (int x = 0; x < TextPicture::bufferWidth; ++x) {
      const bool onRing = x == 0 || y == 0 || x == 641 || y == 401;
      ASSERT_EQ(buffer[y * TextPicture::bufferWidth + x], onRing ? colours[9] : colours[0])
          << x << "," << y;
    }
  }
  picture.setBorder(9);
  EXPECT_FALSE(picture.changed());
}

}  // namespace
}  // namespace quillmor
