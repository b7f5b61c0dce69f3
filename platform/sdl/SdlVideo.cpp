#include "platform/sdl/SdlVideo.hpp"

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/posix/BlockedSignals.hpp"
#include "platform/sdl/X11WindowWatch.hpp"

namespace quillmor {

namespace {
bool isSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}
}  // namespace

SdlVideo::SdlVideo() {
  // The program keeps its own signal handling.
  SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
  // An ordinary window: the desktop's compositor stays on.
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // Unless a video driver is asked for by name, a display is the X or the Wayland one the
  // environment names; SDL would otherwise fall back to drawing off screen.
  if (!isSet("SDL_VIDEODRIVER")) {
    const bool x = isSet("DISPLAY");
    const bool wayland = isSet("WAYLAND_DISPLAY");
    if (!x && !wayland) throw NoDisplay("neither DISPLAY nor WAYLAND_DISPLAY is set");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, x && wayland ? "x11,wayland" : x ? "x11" : "wayland");
  }
  X11WindowWatch::install();
  bool opened = false;
  {
    // Threads SDL starts for its video (input methods, the desktop's bus) handle no signal.
    const BlockedSignals blocked;
    opened = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  }
  if (!opened) {
    X11WindowWatch::uninstall();
    std::string named;
    for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) {
      if (!isSet(name)) continue;
      named += std::string(named.empty() ? "" : ", ") + name + "=" + std::getenv(name);
    }
    throw NoDisplay(named + ": " + SDL_GetError());
  }
  // With X, the window's own pixels, of which only the changed rectangles are sent to the
  // display: a texture would have the whole window drawn again for every change. Other drivers
  // (Wayland) have no pixels of the window's own, and SDL draws them through a texture.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver != nullptr && std::string_view(driver) == "x11")
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

SdlVideo::~SdlVideo() {
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  X11WindowWatch::uninstall();
}

}  // namespace quillmor
