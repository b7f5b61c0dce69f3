#pragma once
#include <stdexcept>

namespace quillmor {

// Thrown when there is no display to open a window on; what() says why.
class NoDisplay : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// SDL's video subsystem, taken for the object's life on the main thread. Opening it is how
// the program finds out whether it has a display, before anything else happens.
class SdlVideo {
 public:
  // Throws NoDisplay.
  SdlVideo();
  ~SdlVideo();
  SdlVideo(const SdlVideo&) = delete;
  SdlVideo& operator=(const SdlVideo&) = delete;
};

}  // namespace quillmor
