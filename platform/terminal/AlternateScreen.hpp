#pragma once
#include <atomic>

namespace quillmor {

// While it lives, the terminal shows its alternate screen (DEC mode 1049), as full-screen
// programs do, so that the screen and the scrollback it showed before come back unchanged when
// it is left. A terminal without one (the Linux console) ignores both sequences.
//
// The kitty keyboard protocol keeps its flags per screen: they are pushed after the alternate
// screen is entered and must be popped before it is left.
class AlternateScreen {
 public:
  // fd: the terminal's output side. Enters the alternate screen at once.
  explicit AlternateScreen(int fd);
  ~AlternateScreen();
  AlternateScreen(const AlternateScreen&) = delete;
  AlternateScreen& operator=(const AlternateScreen&) = delete;

  // Back to the normal screen. Async-signal-safe and idempotent: the first call does the work.
  void leave() noexcept;
  // leave() as a restore step of SignalGuard; context is the AlternateScreen.
  static void leaveFromSignal(void* screen) noexcept;

  bool shown() const noexcept { return shown_.load(std::memory_order_acquire); }

 private:
  int fd_;
  std::atomic<bool> shown_{false};
};

}  // namespace quillmor
