// The text area as RGBA pixels: the bytes in canvas order, what each update draws (nothing for
// a border change), and overlapping rectangles of a stretched picture.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform/picture/RgbaPicture.hpp"

namespace quillmor {
namespace {

std::array<unsigned char, 4> bytesAt(const RgbaPicture& canvas, int x, int y) {
  std::array<unsigned char, 4> bytes{};
  std::memcpy(bytes.data(), canvas.pixels() + y * canvas.width() + x, 4);
  return bytes;
}

TEST(RgbaPicture, PixelsAreRgbaBytesOfTheTextAreaAlone) {
  RgbaPicture canvas(TextPicture::textWidth, TextPicture::textHeight);
  canvas.picture().setBorder(4);                           // AA0000, drawn by the owner
  canvas.picture().setCell(1, 1, CellContent{219, 0x1E});  // a full block in yellow on blue
  canvas.update();
  EXPECT_EQ(bytesAt(canvas, 0, 0), (std::array<unsigned char, 4>{0xFF, 0xFF, 0x55, 0xFF}));
  EXPECT_EQ(bytesAt(canvas, 8, 0), (std::array<unsigned char, 4>{0x00, 0x00, 0x00, 0xFF}));
  EXPECT_EQ(bytesAt(canvas, 639, 399), (std::array<unsigned char, 4>{0x00, 0x00, 0x00, 0xFF}));
}

TEST(RgbaPicture, UpdatesTheWholeAtFirstAndAfterAResizeElseWhatChanged) {
  RgbaPicture canvas(640, 400);
  EXPECT_TRUE(canvas.updateOwed());
  EXPECT_EQ(canvas.update(), (std::vector<PictureRect>{{0, 0, 640, 400}}));
  EXPECT_FALSE(canvas.updateOwed());
  canvas.picture().setCell(2, 3, CellContent{'x', 7});
  EXPECT_EQ(canvas.update(), (std::vector<PictureRect>{{16, 16, 8, 16}}));
  // A border change is the owner's to show: nothing to draw.
  canvas.picture().setBorder(9);
  EXPECT_TRUE(canvas.updateOwed());
  EXPECT_EQ(canvas.update(), (std::vector<PictureRect>{}));
  canvas.resize(1280, 960);
  canvas.picture().setCell(2, 4, CellContent{'y', 7});
  EXPECT_EQ(canvas.update(), (std::vector<PictureRect>{{0, 0, 1280, 960}}));
}

TEST(RgbaPicture, StretchedOverlappingRectanglesAreEachTurnedOnce) {
  // Stretched, two changed rows share the blended pixel row between them: it must come out as
  // the scaler paints it, in RGBA, whichever rectangle drew it last.
  RgbaPicture canvas(1000, 777);
  canvas.update();
  canvas.picture().setCell(5, 10, CellContent{219, 0x0F});
  canvas.picture().setCell(6, 10, CellContent{219, 0x0C});
  const std::vector<PictureRect> rects = canvas.update();
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_LT(rects[1].y, rects[0].y + rects[0].height);  // they share a row of pixels
  RgbaPicture fresh(1000, 777);
  fresh.picture().setCell(5, 10, CellContent{219, 0x0F});
  fresh.picture().setCell(6, 10, CellContent{219, 0x0C});
  fresh.update();
  EXPECT_EQ(std::memcmp(canvas.pixels(), fresh.pixels(), 1000 * 777 * 4), 0);
}

}  // namespace
}  // namespace quillmor
