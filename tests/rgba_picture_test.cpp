// The text display as RGBA pixels: the bytes in canvas order, what each update draws, and
// overlapping rectangles of a fitted picture.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform/picture/RgbaPicture.hpp"

namespace quillmor {
namespace {

TEST(RgbaPicture, PixelsAreRgbaBytes) {
  RgbaPicture canvas(PictureScaler::framedWidth, PictureScaler::framedHeight, 1);
  canvas.picture().setBorder(4);                           // AA0000
  canvas.picture().setCell(1, 1, CellContent{219, 0x1E});  // a full block in yellow on blue
  canvas.update();
  const auto bytesAt = [&](int x, int y) {
    std::array<unsigned char, 4> bytes{};
    std::memcpy(bytes.data(), canvas.pixels() + y * canvas.width() + x, 4);
    return bytes;
  };
  EXPECT_EQ(bytesAt(0, 0), (std::array<unsigned char, 4>{0xAA, 0x00, 0x00, 0xFF}));
  EXPECT_EQ(bytesAt(16, 16), (std::array<unsigned char, 4>{0xFF, 0xFF, 0x55, 0xFF}));
  EXPECT_EQ(bytesAt(24, 16), (std::array<unsigned char, 4>{0x00, 0x00, 0x00, 0xFF}));
}

TEST(RgbaPicture, UpdatesTheWholeAtFirstAndAfterAResizeElseWhatChanged) {
  RgbaPicture canvas(672, 432, 1);
  EXPECT_TRUE(canvas.updateOwed());
  EXPECT_EQ(canvas.update(), (std::vector<PictureRect>{{0, 0, 672, 432}}));
  EXPECT_FALSE(canvas.updateOwed());
  canvas.picture().setCell(2, 3, CellContent{'x', 7});
  EXPECT_EQ(canvas.update(), (std::vector<PictureRect>{{16 + 16, 16 + 16, 8, 16}}));
  canvas.resize(1344, 1037);
  canvas.picture().setCell(2, 4, CellContent{'y', 7});
  EXPECT_EQ(canvas.update(), (std::vector<PictureRect>{{0, 0, 1344, 1037}}));
}

TEST(RgbaPicture, FittedOverlappingRectanglesAreEachTurnedOnce) {
  // Fitted, two changed rows share the blended pixel row between them: it must come out as
  // the scaler paints it, in RGBA, whichever rectangle drew it last.
  RgbaPicture canvas(1000, 777, 0);
  canvas.update();
  canvas.picture().setCell(5, 10, CellContent{219, 0x0F});
  canvas.picture().setCell(6, 10, CellContent{219, 0x0C});
  const std::vector<PictureRect> rects = canvas.update();
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_LT(rects[1].y, rects[0].y + rects[0].height);  // they share a row of pixels
  RgbaPicture fresh(1000, 777, 0);
  fresh.picture().setCell(5, 10, CellContent{219, 0x0F});
  fresh.picture().setCell(6, 10, CellContent{219, 0x0C});
  fresh.update();
  EXPECT_EQ(std::memcmp(canvas.pixels(), fresh.pixels(), 1000 * 777 * 4), 0);
}

}  // namespace
}  // namespace quillmor
