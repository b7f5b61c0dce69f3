#pragma once
#include <termios.h>

#include <atomic>
#include <string>

namespace quillmor {

// Puts a terminal into raw input mode for the run and gives it back exactly as it was: no
// echo, no line editing, no signals from keys (Ctrl+C is an ordinary key), no flow control
// (Ctrl+S and Ctrl+Q are ordinary keys), no CR to LF translation, reads of at least one byte.
// The output side is left as it was. The change takes effect at once (TCSANOW), so keys typed
// before the program started stay readable.
//
// Optionally speaks the kitty keyboard protocol (enableKitty), whose flags it pops again at
// restore.
class TerminalModes {
 public:
  static constexpr int negotiationTimeoutMs = 200;

  // fd: the terminal's input side. Throws std::system_error when fd is no terminal or its
  // modes cannot be set.
  explicit TerminalModes(int fd);
  ~TerminalModes();
  TerminalModes(const TerminalModes&) = delete;
  TerminalModes& operator=(const TerminalModes&) = delete;

  // Asks the terminal whether it speaks the kitty keyboard protocol: writes the protocol's
  // query and a primary device attributes request to outputFd (the terminal's output side)
  // and reads the answers from the input side, for at most timeoutMs. If the protocol's
  // answer comes before the device attributes, pushes KeyDecoder::kittyFlags and returns
  // true. Bytes read that belong to neither answer (keys typed meanwhile) are appended to
  // leftover for the key decoder. Does nothing and returns false when TERM is unset or
  // "dumb". Call it once, before input is read by anyone else.
  bool enableKitty(int outputFd, std::string& leftover, int timeoutMs = negotiationTimeoutMs);
  bool kittyEnabled() const noexcept { return kittyFd_.load(std::memory_order_acquire) >= 0; }

  // Pops the kitty flags if they were pushed and restores the saved modes. Async-signal-safe
  // and idempotent: the first call does the work.
  void restore() noexcept;
  // restore() as a restore step of SignalGuard; context is the TerminalModes.
  static void restoreFromSignal(void* modes) noexcept;

  // Observers.
  const termios& savedModes() const noexcept { return saved_; }
  int fd() const noexcept { return fd_; }

 private:
  int fd_;
  termios saved_{};
  std::atomic<int> kittyFd_{-1};  // where the pop goes; -1 when nothing was pushed
  std::atomic<bool> restored_{false};
};

}  // namespace quillmor
