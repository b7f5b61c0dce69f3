#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/picture/PictureScaler.hpp"
#include "platform/picture/TextPicture.hpp"

struct SDL_Window;
struct SDL_Surface;
struct SDL_Rect;

namespace quillmor {

// The window that shows a TextPicture: titled with the program's name, resizable, the picture
// scaled to it (PictureScaler) and drawn into the window's own pixels, of which only the
// rectangles that changed are sent to the display. Needs SdlVideo; main thread only.
class SdlWindow {
 public:
  static constexpr const char* title = "quillmor";

  // squareScale 1-8: square dots of that many pixels, the window sized to the picture with its
  // border; on a screen too small for that, the largest scale that fits (scaleNotice says
  // so). 0: the picture fitted at 4:3, the window opening at twice the size where the screen
  // has room for it, else as large as fits. Throws std::runtime_error.
  explicit SdlWindow(int squareScale);
  ~SdlWindow();
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  TextPicture& picture() noexcept { return picture_; }
  // Why the window does not have the square scale asked for, or empty.
  const std::string& scaleNotice() const noexcept { return scaleNotice_; }
  std::uint32_t id() const noexcept { return id_; }

  // The window's size changed: everything is drawn anew at the next present.
  void sizeChanged() noexcept { surface_ = nullptr; }
  // The display lost what the window showed: all of it is sent again at the next present.
  void exposed() noexcept { resendAll_ = true; }
  // Draws what changed in the picture and sends it to the display; returns whether anything
  // was sent.
  bool present();

  void toggleFullScreen();
  void hide();

 private:
  bool takeSurface();
  void paint(const PictureRect& rect);

  std::string scaleNotice_;
  int squareScale_;
  TextPicture picture_;
  SDL_Window* window_ = nullptr;
  std::uint32_t id_ = 0;
  SDL_Surface* surface_ = nullptr;         // the window's, until its size changes
  std::unique_ptr<PictureScaler> scaler_;  // for the surface's size
  std::vector<std::uint32_t> staging_;     // for a surface not in 0x00RRGGBB
  SDL_Surface* stagingSurface_ = nullptr;
  std::vector<SDL_Rect> rects_;
  bool resendAll_ = true;
};

}  // namespace quillmor
