#include "platform/sdl/X11WindowWatch.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

#include <atomic>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <dlfcn.h>
#endif

namespace quillmor {

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

// Xlib's error handler has no context: the one watch of the process.
bool installed = false;
// Xlib as SDL loads it, at run time: the program does not link it.
void* xlib = nullptr;
using SetErrorHandler = XErrorHandler (*)(XErrorHandler);
SetErrorHandler setErrorHandler = nullptr;
XErrorHandler previousHandler = nullptr;
std::atomic<unsigned long> watched{0};
std::atomic<bool> destroyed{false};

int onError(Display* display, XErrorEvent* error) {
  const bool aboutWatched = (error->error_code == BadWindow || error->error_code == BadDrawable) &&
                            watched.load() != 0 && error->resourceid == watched.load();
  if (aboutWatched) {
    // The event loop may be waiting for an event: it gets one that ends the run.
    if (!destroyed.exchange(true)) {
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    }
    return 0;
  }
  return previousHandler != nullptr ? previousHandler(display, error) : 0;
}

}  // namespace

// Before SDL's video opens: SDL's own handler then passes errors on to this one, and SDL puts
// this one back before it closes its connections, when the last errors about a window gone
// come in.
void X11WindowWatch::install() noexcept {
  if (installed) return;
  xlib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
  if (xlib == nullptr) return;  // then SDL has no X either
  setErrorHandler = reinterpret_cast<SetErrorHandler>(::dlsym(xlib, "XSetErrorHandler"));
  if (setErrorHandler == nullptr) {
    ::dlclose(xlib);
    xlib = nullptr;
    return;
  }
  installed = true;
  previousHandler = setErrorHandler(onError);
}

void X11WindowWatch::uninstall() noexcept {
  if (!installed) return;
  installed = false;
  setErrorHandler(previousHandler);
  ::dlclose(xlib);
  xlib = nullptr;
  watched.store(0);
  destroyed.store(false);
}

void X11WindowWatch::watch(SDL_Window* window) noexcept {
  if (!installed) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  watched.store(info.info.x11.window);
  // The window's DestroyNotify comes as an SDL_SYSWMEVENT.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool X11WindowWatch::destroyedBy(const SDL_Event& event) noexcept {
  if (event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr ||
      event.syswm.msg->subsystem != SDL_SYSWM_X11)
    return false;
  const XEvent& x = event.syswm.msg->msg.x11.event;
  if (x.type != DestroyNotify || watched.load() == 0 || x.xdestroywindow.window != watched.load())
    return false;
  destroyed.store(true);
  return true;
}

bool X11WindowWatch::gone() noexcept {
  return destroyed.load();
}

#else

void X11WindowWatch::install() noexcept {}
void X11WindowWatch::uninstall() noexcept {}
void X11WindowWatch::watch(SDL_Window*) noexcept {}
bool X11WindowWatch::destroyedBy(const SDL_Event&) noexcept {
  return false;
}
bool X11WindowWatch::gone() noexcept {
  return false;
}

#endif

}  // namespace quillmor
