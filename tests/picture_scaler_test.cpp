#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "platform/picture/PictureScaler.hpp"

namespace quillmor {
namespace {

constexpr std::uint32_t white = 0xFFFFFF;
constexpr std::uint32_t black = 0x000000;
constexpr std::uint32_t blue = 0x0000AA;

struct Output {
  int width;
  int height;
  std::vector<std::uint32_t> pixels;
  // Rows follow each other without padding, so width is also the stride. x and y must lie inside
  // the output.
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

Output paintAll(const PictureScaler& scaler, const TextPicture& picture) {
  Output out{scaler.outputWidth(), scaler.outputHeight(), {}};
  // The filler has a nonzero top byte, unlike the colours named above, so a pixel that paint()
  // skips shows up as wrong.
  out.pixels.assign(static_cast<std::size_t>(out.width * out.height), 0xDEADBEEF);
  scaler.paint(picture, PictureRect{0, 0, out.width, out.height}, out.pixels.data(), out.width);
  return out;
}

// Cells 1-40 of every row in white, 41-80 black, border blue: a single vertical edge in the
// middle of the text area.
TextPicture halves() {
  TextPicture picture;
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 40; ++column) picture.setCell(row, column, {219, 0x0F});
  picture.setBorder(1);
  picture.paint();
  return picture;
}

TEST(PictureScaler, SquareDotsAtExactlyTheScale) {
  struct Case {
    int scale, width, height;
  };
  // 16 border dots on each side make 672 by 432 at scale 1. Spare room is shared out: 1500 by 900
  // leaves 110 and 50 pixels beside the text, and 1345 by 865 leaves 32 before it and 33 after.
  for (const Case c : {Case{1, 672, 432}, Case{2, 1344, 864}, Case{3, 2016, 1296},
                       Case{2, 1500, 900}, Case{2, 1345, 865}}) {
    SCOPED_TRACE(testing::Message() << c.scale << "x in " << c.width << "x" << c.height);
    TextPicture picture;
    picture.setCell(1, 1, {'A', 0x1E});
    picture.setCell(25, 80, {'z', 0x4F});
    picture.setBorder(2);
    picture.paint();
    const PictureScaler scaler(c.width, c.height, c.scale);
    const PictureRect text = scaler.textArea();
    EXPECT_EQ(text.width, 640 * c.scale);
    EXPECT_EQ(text.height, 400 * c.scale);
    EXPECT_EQ(text.x, (c.width - 640 * c.scale) / 2);
    EXPECT_EQ(text.y, (c.height - 400 * c.scale) / 2);
    const Output out = paintAll(scaler, picture);
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < out.width; ++x) {
        // Division rounds towards zero, so without the test for a negative offset the pixel just
        // left of the text would count as dot 0. With text.x 32 and scale 2, x 31 gives -1, 33
        // gives 0 and 34 gives 1.
        const int dx = x - text.x < 0 ? -1 : (x - text.x) / c.scale;
        const int dy = y - text.y < 0 ? -1 : (y - text.y) / c.scale;
        const bool inside = dx >= 0 && dy >= 0 && dx < 640 && dy < 400;
        ASSERT_EQ(out.at(x, y), inside ? picture.dot(dx, dy) : 0x00AA00u) << x << "," << y;
      }
    }
  }
}

TEST(PictureScaler, FittedKeepsFourToThreeWithAtLeastTheBorder) {
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{
           {1344, 1037}, {1297, 1002}, {1920, 1080}, {800, 600}, {3840, 2160}, {700, 900}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    const PictureScaler scaler(width, height, 0);
    const PictureRect text = scaler.textArea();
    EXPECT_NEAR(double(text.width) / text.height, 4.0 / 3.0, 0.005);
    const double dot = text.width / 640.0;
    EXPECT_GE(text.x + 1, 16 * dot);
    EXPECT_GE(width - text.x - text.width + 1, 16 * dot);
    // At 4:3 a width of 640 goes with a height of 480, and 480 / 400 makes a dot 1.2 times as high
    // as wide. The + 1 allows for rounding to whole pixels.
    EXPECT_GE(text.y + 1, 16 * dot * 1.2);
    EXPECT_GE(height - text.y - text.height + 1, 16 * dot * 1.2);
    EXPECT_LE(std::abs((width - text.x - text.width) - text.x), 2);
    EXPECT_LE(std::abs((height - text.y - text.height) - text.y), 2);
    // The fit is tight on one side.
    EXPECT_TRUE(std::abs(text.x - 16 * dot) < 2 || std::abs(text.y - 19.2 * dot) < 2);
  }
}

TEST(PictureScaler, FittedScalingBlendsAtMostOnePixelAtAnEdge) {
  // Across the white/black edge in the middle, and across the text area's edges with the blue
  // border: every pixel is one of the two colours but for at most one pixel at each edge.
  const TextPicture picture = halves();
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{
           {1344, 1037}, {1297, 1002}, {1920, 1080}, {800, 600}, {1000, 777}, {3840, 2160}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    const PictureScaler scaler(width, height, 0);
    const Output out = paintAll(scaler, picture);
    const PictureRect text = scaler.textArea();
    const int middleRow = text.y + text.height / 2;
    int blended = 0;
    int edges = 0;
    for (int x = 1; x < width; ++x) {
      const std::uint32_t p = out.at(x, middleRow);
      if (p != white && p != black && p != blue) ++blended;
      // A blended pixel splits one change of colour into two, so the limit on edges grows by one
      // for each.
      if (p != out.at(x - 1, middleRow)) ++edges;
    }
    EXPECT_LE(blended, 3);  // blue|white, white|black, black|blue
    EXPECT_LE(edges, 3 + blended);
    // A quarter of the way across lies in the white half, so this column runs blue, white, blue.
    const int whiteColumn = text.x + text.width / 4;
    blended = 0;
    for (int y = 0; y < height; ++y) {
      const std::uint32_t p = out.at(whiteColumn, y);
      if (p != white && p != blue) ++blended;
    }
    EXPECT_LE(blended, 2);  // top and bottom of the text area
  }
}

TEST(PictureScaler, FittedAtAWholeFactorIsNearestNeighbour) {
  // 1344 wide: two pixels a dot across, so along a row the colour changes only where a dot
  // ends; down, 2.4 pixels a dot, where rows may blend.
  const TextPicture picture = halves();
  const PictureScaler scaler(1344, 1037, 0);
  const PictureRect text = scaler.textArea();
  EXPECT_EQ(text.width, 1280);
  const Output out = paintAll(scaler, picture);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 1; x < out.width; ++x) {
      if (out.at(x, y) == out.at(x - 1, y)) continue;
      // The white half is 320 dots, or 640 pixels. A blended pixel at an edge would add a second
      // change beside it and fail here.
      ASSERT_TRUE(x == text.x || x == text.x + 640 || x == text.x + 1280) << x << "," << y;
    }
  }
}

TEST(PictureScaler, TheTextAreaAloneShowsNoBorder) {
  // The halves in a blue border: white, black and the greys between them have equal channels;
  // any trace of the border would not.
  const TextPicture picture = halves();
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{
           {640, 400}, {1280, 800}, {1000, 750}, {1110, 833}, {2533, 1900}, {300, 225}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    const PictureScaler scaler = PictureScaler::textAreaOnly(width, height);
    EXPECT_EQ(scaler.textArea(), (PictureRect{0, 0, width, height}));
    const Output out = paintAll(scaler, picture);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::uint32_t p = out.at(x, y);
        ASSERT_TRUE((p & 0xFF) == (p >> 16) && (p & 0xFF) == (p >> 8 & 0xFF)) << x << "," << y;
      }
    }
    // The first and last columns show the first and last dots.
    EXPECT_EQ(out.at(0, height / 2), white);
    EXPECT_EQ(out.at(width - 1, height / 2), black);
  }
  // At a whole factor, each dot is that many pixels.
  const Output twice = paintAll(PictureScaler::textAreaOnly(1280, 800), picture);
  for (int y = 0; y < 800; y += 7)
    for (int x = 0; x < 1280; ++x) ASSERT_EQ(twice.at(x, y), picture.dot(x / 2, y / 2));
}

TEST(PictureScaler, PaintingTheDamageGivesTheWholePicture) {
  // Drawing only the output rectangles of what changed leaves the same pixels as drawing
  // everything anew.
  // scale -1: the text area alone.
  struct Case {
    int width, height, scale;
  };
  std::mt19937 random(7);
  for (const Case c :
       {Case{1344, 864, 2}, Case{672, 432, 1}, Case{1297, 1002, 0}, Case{1344, 1037, 0},
        Case{999, 701, 0}, Case{1110, 833, -1}, Case{640, 400, -1}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " scale " << c.scale);
    const PictureScaler scaler = c.scale < 0 ? PictureScaler::textAreaOnly(c.width, c.height)
                                             : PictureScaler(c.width, c.height, c.scale);
    TextPicture picture;
    picture.paint();
    Output kept = paintAll(scaler, picture);
    for (int round = 0; round < 20; ++round) {
      for (int n = 0; n < 5; ++n) {
        picture.setCell(int(random() % 25) + 1, int(random() % 80) + 1,
                        {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())});
      }
      if (round % 3 == 0) picture.setBorder(int(random() % 16));
      picture.setBlinkHidden(round % 2 == 1);
      for (const PictureRect& rect : picture.paint())
        scaler.paint(picture, scaler.outputRect(rect), kept.pixels.data(), kept.width);
      ASSERT_EQ(kept.pixels, paintAll(scaler, picture).pixels) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace quillmor
