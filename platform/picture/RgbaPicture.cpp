#include "platform/picture/RgbaPicture.hpp"

#include <algorithm>
#include <bit>

namespace quillmor {

namespace {

// 0x00RRGGBB as the bytes R, G, B, 255 in memory.
constexpr std::uint32_t rgba(std::uint32_t rgb) noexcept {
  const std::uint32_t r = rgb >> 16 & 0xFF;
  const std::uint32_t g = rgb >> 8 & 0xFF;
  const std::uint32_t b = rgb & 0xFF;
  if constexpr (std::endian::native == std::endian::little) {
    return 0xFF000000u | b << 16 | g << 8 | r;
  } else {
    return r << 24 | g << 16 | b << 8 | 0xFFu;
  }
}

}  // namespace

RgbaPicture::RgbaPicture(int width, int height)
    : scaler_(PictureScaler::textAreaOnly(width, height)) {
  resize(width, height);
  rects_.reserve(TextPicture::rows + 4);
}

void RgbaPicture::resize(int width, int height) {
  scaler_ = PictureScaler::textAreaOnly(width, height);
  pixels_.assign(static_cast<std::size_t>(scaler_.outputWidth()) *
                     static_cast<std::size_t>(scaler_.outputHeight()),
                 0);
  redrawAll_ = true;
}

void RgbaPicture::draw(const PictureRect& rect) {
  std::uint32_t* origin = pixels_.data();
  const int pitch = scaler_.outputWidth();
  // Painted as 0x00RRGGBB, then turned into RGBA; where rectangles overlap, the later paint
  // has drawn the pixels afresh before they are turned.
  scaler_.paint(picture_, rect, origin, pitch);
  const int x1 = std::min(rect.x + rect.width, pitch);
  const int y1 = std::min(rect.y + rect.height, scaler_.outputHeight());
  for (int y = std::max(rect.y, 0); y < y1; ++y) {
    std::uint32_t* line = origin + static_cast<std::ptrdiff_t>(y) * pitch;
    for (int x = std::max(rect.x, 0); x < x1; ++x) line[x] = rgba(line[x]);
  }
}

const std::vector<PictureRect>& RgbaPicture::update() {
  rects_.clear();
  const std::vector<PictureRect>& changed = picture_.paint();
  if (redrawAll_) {
    redrawAll_ = false;
    const PictureRect all{0, 0, scaler_.outputWidth(), scaler_.outputHeight()};
    draw(all);
    rects_.push_back(all);
    return rects_;
  }
  // The border ring's rectangles show in no pixel, and come out empty.
  for (const PictureRect& bufferRect : changed) {
    const PictureRect out = scaler_.outputRect(bufferRect);
    if (out.width <= 0 || out.height <= 0) continue;
    draw(out);
    rects_.push_back(out);
  }
  return rects_;
}

}  // namespace quillmor
