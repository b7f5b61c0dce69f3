#pragma once
#include <atomic>
#include <string_view>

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

  static constexpr std::string_view enterSequence = "\x1b[?1049h";
  static constexpr std::string_view leaveSequence = "\x1b[?1049l";

  // Back to the normal screen. Idempotent: the first call does the work.
  void leave() noexcept;

  // The signal path leaves the screen with its restore bytes (after kitty's flags are popped),
  // and after a stop enters it again on this descriptor, which should not block.
  void setSignalOutput(int fd) noexcept { signalFd_ = fd; }
  // A retake step of SignalGuard: the alternate screen again. Async-signal-safe.
  static void enterAgainFromSignal(void* screen) noexcept;

  bool shown() const noexcept { return shown_.load(std::memory_order_acquire); }

 private:
  int fd_;
  int signalFd_ = -1;
  std::atomic<bool> shown_{false};
};

}  // namespace quillmor
