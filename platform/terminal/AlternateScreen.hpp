#pragma once
#include <atomic>
#include <string_view>

namespace quillmor {

// The terminal's alternate screen (DEC mode 1049) for the run, as full-screen programs use it,
// so that the screen and the scrollback it showed before come back unchanged when it is left.
// A terminal without one (the Linux console) ignores both sequences.
//
// The kitty keyboard protocol keeps its flags per screen: they are pushed after the alternate
// screen is entered and must be popped before it is left.
class AlternateScreen {
 public:
  // fd: the terminal's output side. Nothing is written yet: the signal path is told first
  // (leaveFromSignal), then the screen entered.
  explicit AlternateScreen(int fd) : fd_(fd) {}
  // Leaves the screen if it was entered.
  ~AlternateScreen();
  AlternateScreen(const AlternateScreen&) = delete;
  AlternateScreen& operator=(const AlternateScreen&) = delete;

  static constexpr std::string_view enterSequence = "\x1b[?1049h";
  static constexpr std::string_view leaveSequence = "\x1b[?1049l";

  // To the alternate screen. Counted as shown before it is written, so that a signal in the
  // meantime leaves it.
  void enter() noexcept;
  // Back to the normal screen. Idempotent: the first call does the work.
  void leave() noexcept;

  // The signal path writes on this descriptor, which should not block.
  void setSignalOutput(int fd) noexcept { signalFd_ = fd; }
  // A restore step of SignalGuard: the normal screen again, while the alternate one is shown.
  // Async-signal-safe.
  static void leaveFromSignal(void* screen) noexcept;
  // A retake step of SignalGuard: the alternate screen again, unless the run has left it.
  // Async-signal-safe.
  static void enterAgainFromSignal(void* screen) noexcept;

  bool shown() const noexcept { return shown_.load(std::memory_order_acquire); }

 private:
  int signalOutput() const noexcept { return signalFd_ >= 0 ? signalFd_ : fd_; }

  int fd_;
  int signalFd_ = -1;
  std::atomic<bool> shown_{false};
};

}  // namespace quillmor
