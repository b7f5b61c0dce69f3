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
  // How long the ending waits for the terminal to answer after the kitty flags are popped.
  static constexpr int popAnswerTimeoutMs = 100;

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

  // Where the signal path writes the kitty flags' pop and push: a descriptor of the same
  // terminal that does not block. Without one they go where enableKitty wrote.
  void setSignalOutput(int fd) noexcept { signalFd_.store(fd, std::memory_order_release); }

  // The ending: pops the kitty flags if they were pushed and, so that no key event in the
  // protocol's encoding reaches whatever reads the terminal next, asks for the device
  // attributes and reads and drops what the terminal sends up to their answer (for at most
  // timeoutMs); then restores the saved modes. Nothing else may read the terminal meanwhile.
  // Idempotent: the first call does the work.
  void restore(int timeoutMs = popAnswerTimeoutMs) noexcept;

  // The signal path. giveBack: the saved modes at once, then the pop, written without
  // blocking; once until takeAgain. takeAgain (after a stop): raw mode again, and the flags
  // pushed again if giveBack popped them; nothing once restore has begun. Async-signal-safe.
  void giveBack() noexcept;
  void takeAgain() noexcept;
  static void giveBackFromSignal(void* modes) noexcept {
    static_cast<TerminalModes*>(modes)->giveBack();
  }
  static void takeAgainFromSignal(void* modes) noexcept {
    static_cast<TerminalModes*>(modes)->takeAgain();
  }

  // Observers.
  const termios& savedModes() const noexcept { return saved_; }
  int fd() const noexcept { return fd_; }

 private:
  int signalOutput() const noexcept;

  int fd_;
  termios saved_{};
  termios raw_{};
  std::atomic<int> kittyFd_{-1};  // where the push went; -1 when the protocol is not spoken
  std::atomic<int> signalFd_{-1};
  std::atomic<bool> pushed_{false};     // the kitty flags are pushed now
  std::atomic<bool> givenBack_{false};  // by the signal path, until takeAgain
  std::atomic<bool> finished_{false};   // restore has begun
};

}  // namespace quillmor
