#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/picture/PictureScaler.hpp"
#include "platform/picture/TextPicture.hpp"

namespace quillmor {

// The text area of the display as a buffer of RGBA pixels of any size: the TextPicture's text
// area stretched over it (PictureScaler::textAreaOnly), the bytes red, green, blue and alpha, as
// a web page's canvas holds its image data. The border is not in it: its owner shows the
// border's colour around the buffer, so that a border change draws nothing here. Only what
// changed is drawn, and handed on as rectangles of the buffer. One thread calls everything.
class RgbaPicture {
 public:
  RgbaPicture(int width, int height);

  TextPicture& picture() noexcept { return picture_; }
  const TextPicture& picture() const noexcept { return picture_; }

  // The canvas's new size: everything is drawn anew at the next update.
  void resize(int width, int height);
  // Whether update has something to draw.
  bool updateOwed() const noexcept { return redrawAll_ || picture_.changed(); }
  // Draws what changed since the last update and returns where the buffer changed (all of it
  // after a resize). The list stays valid until the next update.
  const std::vector<PictureRect>& update();

  int width() const noexcept { return scaler_.outputWidth(); }
  int height() const noexcept { return scaler_.outputHeight(); }
  // width x height pixels, row by row.
  const std::uint32_t* pixels() const noexcept { return pixels_.data(); }

 private:
  void draw(const PictureRect& rect);

  TextPicture picture_;
  PictureScaler scaler_;
  std::vector<std::uint32_t> pixels_;
  std::vector<PictureRect> rects_;
  bool redrawAll_ = true;
};

}  // namespace quillmor
