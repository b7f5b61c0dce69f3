/*
 * Opens a window at a size that suits the screen, then keeps its pixels in step with a
 * TextPicture. The size is settled in the constructor; from then on present does the drawing,
 * steered by surface_. While that is null, as at the start and after a change of size, present
 * fetches the surface, builds a scaler for it and draws everything; otherwise it scales and sends
 * just the rectangles the picture reports as changed. A surface in another pixel format than
 * 0x00RRGGBB is drawn by way of a staging buffer.
 */
#include "platform/sdl/SdlWindow.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/posix/BlockedSignals.hpp"
#include "platform/sdl/X11WindowWatch.hpp"

namespace quillmor {

namespace {

constexpr double openingFactor = 2.0;
constexpr int decorationAllowance = 48;  // pixels of title bar and frame the screen must hold

// The part of the screen a window may take, less the title bar and frame; none when unknown.
std::optional<SDL_Rect> usableArea() {
  SDL_Rect usable{0, 0, 0, 0};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0)
    return std::nullopt;
  usable.h -= decorationAllowance;
  return usable;
}

std::string sizeText(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// The window's size in pixels when it opens.
SDL_Point openingSize(int squareScale) {
  if (squareScale > 0)
    return {PictureScaler::framedWidth * squareScale, PictureScaler::framedHeight * squareScale};
  double factor = openingFactor;
  if (const std::optional<SDL_Rect> usable = usableArea()) {
    const double fitted =
        std::min(double(usable->w) / PictureScaler::framedWidth,
                 double(usable->h) / (PictureScaler::framedHeight * PictureScaler::dotAspect));
    // The tighter direction decides: room for 1.6 times the width but 1.3 times the height gives
    // 1.3. Room for 3 times opens at 2, and room for 0.3 times still opens at 0.5, larger than the
    // screen.
    factor = std::clamp(fitted, 0.5, openingFactor);
  }
  return {static_cast<int>(std::lround(PictureScaler::framedWidth * factor)),
          static_cast<int>(
              std::lround(PictureScaler::framedHeight * PictureScaler::dotAspect * factor))};
}

// The largest scale up to the one asked for at which the framed picture fits the screen, and
// what to tell when that is not the one asked for.
int fittingScale(int asked, std::string& notice) {
  const std::optional<SDL_Rect> usable = usableArea();
  // Zero asks for the fitted picture, so there is no scale to lower; with the screen's size
  // unknown the request stands and no notice is written.
  if (asked <= 0 || !usable) return asked;
  int scale = asked;
  // Asking for 4 where 2 fits steps through 4, 3 and 2. The loop stops at 1 even when that is too
  // large.
  while (scale > 1 && (PictureScaler::framedWidth * scale > usable->w ||
                       PictureScaler::framedHeight * scale > usable->h))
    --scale;
  const bool fits = PictureScaler::framedWidth * scale <= usable->w &&
                    PictureScaler::framedHeight * scale <= usable->h;
  const std::string screen =
      "the screen has room for " + sizeText(usable->w, usable->h) + " pixels";
  if (scale < asked) {
    notice = "--scale " + std::to_string(asked) + " makes a window of " +
             sizeText(PictureScaler::framedWidth * asked, PictureScaler::framedHeight * asked) +
             " pixels, but " + screen + ": the window opens at --scale " + std::to_string(scale);
  } else if (!fits) {
    // Reached only when 1 was asked for: the loop would have lowered any larger scale that did not
    // fit.
    notice = "--scale 1 makes a window of " +
             sizeText(PictureScaler::framedWidth, PictureScaler::framedHeight) + " pixels, but " +
             screen +
             ": it is the smallest scale, so the window is larger than the screen (without "
             "--scale the picture is fitted to the screen)";
  }
  return scale;
}

}  // namespace

// scaleNotice_ must stay declared before squareScale_: fittingScale writes to it while
// squareScale_ is being initialised.
SdlWindow::SdlWindow(int squareScale) : squareScale_(fittingScale(squareScale, scaleNotice_)) {
  const SDL_Point size = openingSize(squareScale_);
  {
    const BlockedSignals blocked;  // threads started for the window handle no signal
    window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.x,
                               size.y, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  }
  if (window_ == nullptr) throw std::runtime_error(std::string("no window: ") + SDL_GetError());
  id_ = SDL_GetWindowID(window_);
  X11WindowWatch::watch(window_);
  // Where the desktop counts in points larger than pixels, the size asked for is in pixels.
  int points = 0;
  int pixels = 0;
  SDL_GetWindowSize(window_, &points, nullptr);
  SDL_GetWindowSizeInPixels(window_, &pixels, nullptr);
  if (pixels > points && points > 0) {
    // With 1280 pixels wanted, a window of 1280 points may have 2560 pixels: the ratio is 2, and
    // 640 points are asked for instead.
    const double ratio = double(pixels) / points;
    SDL_SetWindowSize(window_, static_cast<int>(std::lround(size.x / ratio)),
                      static_cast<int>(std::lround(size.y / ratio)));
  }
  SDL_SetWindowMinimumSize(window_, PictureScaler::framedWidth / 4,
                           PictureScaler::framedHeight / 4);
  rects_.reserve(TextPicture::rows + 4);
}

SdlWindow::~SdlWindow() {
  // The window's own surface belongs to SDL and is not freed here.
  if (stagingSurface_ != nullptr) SDL_FreeSurface(stagingSurface_);
  SDL_DestroyWindow(window_);
}

bool SdlWindow::takeSurface() {
  surface_ = SDL_GetWindowSurface(window_);
  if (surface_ == nullptr) return false;
  scaler_ = std::make_unique<PictureScaler>(surface_->w, surface_->h, squareScale_);
  // The old staging surface points into staging_, so it goes before that buffer is cleared or
  // resized.
  if (stagingSurface_ != nullptr) SDL_FreeSurface(stagingSurface_);
  stagingSurface_ = nullptr;
  staging_.clear();
  if (surface_->format->format != SDL_PIXELFORMAT_RGB888) {
    staging_.assign(static_cast<std::size_t>(surface_->w) * static_cast<std::size_t>(surface_->h),
                    0);
    stagingSurface_ = SDL_CreateRGBSurfaceWithFormatFrom(
        staging_.data(), surface_->w, surface_->h, 32, surface_->w * 4, SDL_PIXELFORMAT_RGB888);
    if (stagingSurface_ == nullptr) {
      // Forgetting the surface makes the next present start again from takeSurface.
      surface_ = nullptr;
      return false;
    }
  }
  return true;
}

void SdlWindow::paint(const PictureRect& rect) {
  if (stagingSurface_ == nullptr) {
    // SDL's pitch is in bytes, the scaler's row length in 32-bit pixels.
    scaler_->paint(picture_, rect, static_cast<std::uint32_t*>(surface_->pixels),
                   surface_->pitch / 4);
    return;
  }
  scaler_->paint(picture_, rect, staging_.data(), surface_->w);
  SDL_Rect area{rect.x, rect.y, rect.width, rect.height};
  // SDL writes the clipped rectangle back into the target, so it gets a copy.
  SDL_Rect target = area;
  SDL_BlitSurface(stagingSurface_, &area, surface_, &target);
}

bool SdlWindow::present() {
  if (surface_ == nullptr) {
    if (!takeSurface()) return false;
    // The returned rectangles are not needed, as the whole surface is painted next.
    picture_.paint();
    if (SDL_MUSTLOCK(surface_)) SDL_LockSurface(surface_);
    paint(PictureRect{0, 0, surface_->w, surface_->h});
    if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
    resendAll_ = false;
    return SDL_UpdateWindowSurface(window_) == 0;
  }
  if (!picture_.changed()) {
    if (!resendAll_) return false;
    // The surface still holds the right pixels, so they are sent again without drawing.
    resendAll_ = false;
    return SDL_UpdateWindowSurface(window_) == 0;
  }
  rects_.clear();
  if (SDL_MUSTLOCK(surface_)) SDL_LockSurface(surface_);
  for (const PictureRect& changed : picture_.paint()) {
    const PictureRect out = scaler_->outputRect(changed);
    if (out.width <= 0 || out.height <= 0) continue;
    paint(out);
    rects_.push_back(SDL_Rect{out.x, out.y, out.width, out.height});
  }
  if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
  // Sending the whole surface covers the rectangles just painted too.
  if (resendAll_) {
    resendAll_ = false;
    return SDL_UpdateWindowSurface(window_) == 0;
  }
  if (rects_.empty()) return false;
  return SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size())) == 0;
}

void SdlWindow::toggleFullScreen() {
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  // Drops the surface at once, without waiting for SDL's size event.
  sizeChanged();
}

void SdlWindow::hide() {
  SDL_HideWindow(window_);
}

}  // namespace quillmor
