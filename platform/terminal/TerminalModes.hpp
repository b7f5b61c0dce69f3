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
// Speaks the kitty keyboard protocol once told to (pushKittyFlags), and pops its flags again
// at restore.
class TerminalModes {
 public:
  // How long the ending waits for the terminal to answer after the kitty flags are popped.
  static constexpr int popAnswerTimeoutMs = 100;

  // fd: the terminal's input side. Throws std::system_error when fd is no terminal or its
  // modes cannot be set.
  explicit TerminalModes(int fd);
  ~TerminalModes();
  TerminalModes(const TerminalModes&) = delete;
  TerminalModes& operator=(const TerminalModes&) = delete;

  // Pushes KeyDecoder::kittyFlags to outputFd (the terminal's output side), for a terminal
  // that speaks the protocol (TerminalAnswers). Once; false when the push could not be
  // written. Noted as pushed before it is written, so that a signal meanwhile pops it.
  bool pushKittyFlags(int outputFd);
  bool kittyEnabled() const noexcept { return kittyFd_.load(std::memory_order_acquire) >= 0; }

  // Where the signal path writes the kitty flags' pop and push: a descriptor of the same
  // terminal that does not block. Without one they go where pushKittyFlags wrote.
  void setSignalOutput(int fd) noexcept { signalFd_.store(fd, std::memory_order_release); }

  // The ending: pops the kitty flags if they were pushed and, so that no key event in the
  // protocol's encoding reaches whatever reads the terminal next, asks for the device
  // attributes and reads and drops what the terminal sends up to their answer (for at most
  // timeoutMs); then restores the saved modes. answersOwed: device attributes answers the
  // terminal still owes from earlier questions, awaited and dropped the same way. Nothing
  // else may read the terminal meanwhile. Idempotent: the first call does the work.
  void restore(int timeoutMs = popAnswerTimeoutMs, int answersOwed = 0) noexcept;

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
