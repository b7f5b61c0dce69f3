#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/picture/TextPicture.hpp"

namespace quillmor {

// Puts a TextPicture into an output of whole pixels, such as a window, the text area centred
// and the border colour all around it.
//
// Two ways to scale: square dots of exactly N x N pixels; or fitted, the 640 x 400 text area
// shown in the 4:3 shape of the monitor it was made for (each dot 1.2 times as high as wide),
// as large as fits with a border of at least 16 dots on every side. Fitted scaling is crisp
// ("sharp bilinear"): the dots are first scaled up by the whole factor that reaches the output
// size (nearest neighbour), then bilinearly to the output, so that where two dots meet at most
// one pixel is a blend of both and nothing else is blurred. At a whole factor with the text
// area on whole pixels, that is nearest neighbour exactly.
//
// The output pixels are 0x00RRGGBB, row by row. No I/O: one thread calls everything.
class PictureScaler {
 public:
  static constexpr int minimumBorderDots = 16;
  static constexpr double dotAspect = 1.2;  // a dot's height over its width at 4:3
  // The picture's size in dots with the narrowest border: 672 x 432.
  static constexpr int framedWidth = TextPicture::textWidth + 2 * minimumBorderDots;
  static constexpr int framedHeight = TextPicture::textHeight + 2 * minimumBorderDots;

  // squareScale 1-8: square dots at that size; 0: fitted at 4:3.
  PictureScaler(int outputWidth, int outputHeight, int squareScale);
  // The text area alone over the whole output, each axis at its own factor, crisp as fitted
  // scaling is; no pixel shows the border, which the caller draws around the output (the web
  // page's canvas, whose border is the colour of the element around it).
  static PictureScaler textAreaOnly(int outputWidth, int outputHeight);

  int outputWidth() const noexcept { return width_; }
  int outputHeight() const noexcept { return height_; }
  // Where the text area lies in the output, in pixels (it may reach past the output's edges).
  PictureRect textArea() const noexcept { return textArea_; }

  // Draws the output rectangle (clipped to the output) from the picture's buffer.
  void paint(const TextPicture& picture, const PictureRect& rect, std::uint32_t* out,
             int pitchPixels) const;
  // The output rectangle that shows the given rectangle of the picture's buffer (as paint
  // returns them): the pixels of the output whose value depends on a dot in it. A rectangle on
  // the border ring reaches to the output's edge.
  PictureRect outputRect(const PictureRect& bufferRect) const;

 private:
  // For each output column (or row): the two buffer columns it blends and the weight of the
  // second, 0-256. Both are the same where the pixel shows one dot.
  // Below ringBefore and from ringAfter on, pixels show the border ring alone.
  struct Axis {
    std::vector<std::int32_t> first;
    std::vector<std::int32_t> second;
    std::vector<std::uint16_t> weight;
    int ringBefore = 0;
    int ringAfter = 0;
  };
  // dotPixels: pixels a dot across and down.
  PictureScaler(int outputWidth, int outputHeight, std::pair<double, double> dotPixels);
  static Axis makeAxis(int outputPixels, double origin, double pixelsPerDot, int dots);
  static int firstOutput(const std::vector<std::int32_t>& second, int dot);
  static int endOutput(const std::vector<std::int32_t>& first, int dotEnd);

  int width_;
  int height_;
  PictureRect textArea_;
  Axis columns_;
  Axis rows_;
};

}  // namespace quillmor
