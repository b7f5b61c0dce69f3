#include "platform/picture/PictureScaler.hpp"

#include <algorithm>
#include <cmath>

namespace quillmor {

namespace {

constexpr int weightOne = 256;

// a + (b - a) x weight / 256, each channel.
std::uint32_t blend(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
  if (weight == 0 || a == b) return a;
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const auto ca = static_cast<std::int32_t>((a >> shift) & 0xFF);
    const auto cb = static_cast<std::int32_t>((b >> shift) & 0xFF);
    const auto c = ca + (((cb - ca) * static_cast<std::int32_t>(weight) + weightOne / 2) >> 8);
    out |= static_cast<std::uint32_t>(c) << shift;
  }
  return out;
}

int floorDiv(int a, int b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Pixels a dot across and down: square at the scale, or fitted at 4:3 with the border.
std::pair<double, double> dotPixels(int width, int height, int squareScale) {
  if (squareScale > 0) return {squareScale, squareScale};
  const double across = std::min(
      double(std::max(width, 1)) / PictureScaler::framedWidth,
      double(std::max(height, 1)) / (PictureScaler::framedHeight * PictureScaler::dotAspect));
  return {across, across * PictureScaler::dotAspect};
}

}  // namespace

PictureScaler::PictureScaler(int outputWidth, int outputHeight, int squareScale)
    : PictureScaler(outputWidth, outputHeight, dotPixels(outputWidth, outputHeight, squareScale)) {}

PictureScaler PictureScaler::textAreaOnly(int outputWidth, int outputHeight) {
  // Each axis's factor makes the text area end exactly at the output's edge, so that the last
  // pixel samples the last dot and never the ring.
  return PictureScaler(outputWidth, outputHeight,
                       {double(std::max(outputWidth, 1)) / TextPicture::textWidth,
                        double(std::max(outputHeight, 1)) / TextPicture::textHeight});
}

PictureScaler::PictureScaler(int outputWidth, int outputHeight, std::pair<double, double> dotPixels)
    : width_(std::max(outputWidth, 1)), height_(std::max(outputHeight, 1)) {
  const auto [across, down] = dotPixels;
  // The text area on whole pixels, centred: at a whole factor every dot is then whole pixels.
  const double textWidth = TextPicture::textWidth * across;
  const double textHeight = TextPicture::textHeight * down;
  const int left = static_cast<int>(std::floor((width_ - textWidth) / 2));
  const int top = static_cast<int>(std::floor((height_ - textHeight) / 2));
  textArea_ = PictureRect{left, top, static_cast<int>(std::lround(textWidth)),
                          static_cast<int>(std::lround(textHeight))};
  columns_ = makeAxis(width_, left, across, TextPicture::textWidth);
  rows_ = makeAxis(height_, top, down, TextPicture::textHeight);
}

PictureScaler::Axis PictureScaler::makeAxis(int outputPixels, double origin, double pixelsPerDot,
                                            int dots) {
  // Dots scaled up by the whole factor `whole`, then sampled bilinearly at each pixel's centre.
  const int whole = std::max(1, static_cast<int>(std::ceil(pixelsPerDot - 1e-9)));
  Axis axis;
  axis.first.resize(static_cast<std::size_t>(outputPixels));
  axis.second.resize(static_cast<std::size_t>(outputPixels));
  axis.weight.resize(static_cast<std::size_t>(outputPixels));
  for (int i = 0; i < outputPixels; ++i) {
    // The pixel's centre in the whole-factor picture's pixels, less half a pixel: its left
    // neighbour sample and the fraction towards the next.
    const double at = (i + 0.5 - origin) / pixelsPerDot * whole - 0.5;
    const double floorAt = std::floor(at);
    auto weight = static_cast<int>(std::lround((at - floorAt) * weightOne));
    int sample = static_cast<int>(floorAt);
    if (weight == weightOne) {
      ++sample;
      weight = 0;
    }
    // Buffer index: dot d is at d + 1, and everything outside the text area is the ring.
    const int first = std::clamp(floorDiv(sample, whole), -1, dots) + 1;
    const int second = std::clamp(floorDiv(sample + 1, whole), -1, dots) + 1;
    const auto index = static_cast<std::size_t>(i);
    axis.first[index] = first;
    axis.second[index] = first == second || weight == 0 ? first : second;
    axis.weight[index] = static_cast<std::uint16_t>(axis.second[index] == first ? 0 : weight);
  }
  const int ringEnd = dots + 1;
  axis.ringBefore = 0;
  while (axis.ringBefore < outputPixels &&
         axis.second[static_cast<std::size_t>(axis.ringBefore)] == 0)
    ++axis.ringBefore;
  axis.ringAfter = outputPixels;
  while (axis.ringAfter > axis.ringBefore &&
         axis.first[static_cast<std::size_t>(axis.ringAfter - 1)] == ringEnd)
    --axis.ringAfter;
  return axis;
}

void PictureScaler::paint(const TextPicture& picture, const PictureRect& rect, std::uint32_t* out,
                          int pitchPixels) const {
  const int x0 = std::max(rect.x, 0);
  const int y0 = std::max(rect.y, 0);
  const int x1 = std::min(rect.x + rect.width, width_);
  const int y1 = std::min(rect.y + rect.height, height_);
  const std::uint32_t* buffer = picture.buffer();
  const std::uint32_t border = buffer[0];
  // Where only the ring shows, the border colour is filled in; elsewhere each pixel is sampled.
  const int middle0 = std::clamp(columns_.ringBefore, x0, x1);
  const int middle1 = std::clamp(columns_.ringAfter, middle0, x1);
  for (int y = y0; y < y1; ++y) {
    std::uint32_t* line = out + static_cast<std::ptrdiff_t>(y) * pitchPixels;
    if (y < rows_.ringBefore || y >= rows_.ringAfter) {
      std::fill(line + x0, line + x1, border);
      continue;
    }
    std::fill(line + x0, line + middle0, border);
    std::fill(line + middle1, line + x1, border);
    const auto cy = static_cast<std::size_t>(y);
    // A row that samples the buffer as the one above it does is a copy of it.
    if (y > y0 && rows_.first[cy] == rows_.first[cy - 1] &&
        rows_.second[cy] == rows_.second[cy - 1] && rows_.weight[cy] == rows_.weight[cy - 1]) {
      std::copy(line - pitchPixels + middle0, line - pitchPixels + middle1, line + middle0);
      continue;
    }
    const std::uint32_t* upper = buffer + rows_.first[cy] * TextPicture::bufferWidth;
    const std::uint32_t* lower = buffer + rows_.second[cy] * TextPicture::bufferWidth;
    const std::uint32_t down = rows_.weight[cy];
    for (int x = middle0; x < middle1; ++x) {
      const auto cx = static_cast<std::size_t>(x);
      const std::int32_t a = columns_.first[cx];
      const std::uint32_t across = columns_.weight[cx];
      if (across == 0 && down == 0) {
        line[x] = upper[a];
        continue;
      }
      const std::int32_t b = columns_.second[cx];
      const std::uint32_t value = blend(upper[a], upper[b], across);
      line[x] = down == 0 ? value : blend(value, blend(lower[a], lower[b], across), down);
    }
  }
}

int PictureScaler::firstOutput(const std::vector<std::int32_t>& second, int dot) {
  // The first pixel whose later sample is at or after the dot.
  return static_cast<int>(std::lower_bound(second.begin(), second.end(), dot) - second.begin());
}

int PictureScaler::endOutput(const std::vector<std::int32_t>& first, int dotEnd) {
  // Past the last pixel whose earlier sample is before dotEnd.
  return static_cast<int>(std::lower_bound(first.begin(), first.end(), dotEnd) - first.begin());
}

PictureRect PictureScaler::outputRect(const PictureRect& bufferRect) const {
  const int x0 = firstOutput(columns_.second, bufferRect.x);
  const int x1 = endOutput(columns_.first, bufferRect.x + bufferRect.width);
  const int y0 = firstOutput(rows_.second, bufferRect.y);
  const int y1 = endOutput(rows_.first, bufferRect.y + bufferRect.height);
  return PictureRect{x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

}  // namespace quillmor
