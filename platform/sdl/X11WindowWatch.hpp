#pragma once

union SDL_Event;
struct SDL_Window;

namespace quillmor {

// With X, another client can destroy the show's window (XDestroyWindow) without the window
// manager's close: the window is simply gone, SDL's requests on it fail, and Xlib's default
// handler of X errors would end the process with status 1. Around the video's life (install
// to uninstall), an error handler of its own lets the errors about the watched window pass,
// and the window's DestroyNotify (an SDL_SYSWMEVENT) or the first such error says it is gone
// (the error also puts an SDL_QUIT in the queue, for an event loop that waits); every other
// error goes to the handler before it. Xlib is loaded at run time, as SDL loads it. Main thread
// only; nothing on the other video drivers.
class X11WindowWatch {
 public:
  // Before SDL's video opens, and after it has closed: errors of its last requests on a window
  // gone come in as it closes its connections.
  static void install() noexcept;
  static void uninstall() noexcept;
  // The window to watch, once created.
  static void watch(SDL_Window* window) noexcept;
  // Whether the event tells that the watched window was destroyed; then gone() is true too.
  static bool destroyedBy(const SDL_Event& event) noexcept;
  // The watched window was destroyed, as its event or an error about it said.
  static bool gone() noexcept;
};

}  // namespace quillmor
