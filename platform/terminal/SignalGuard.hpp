#pragma once
#include <signal.h>

#include <array>
#include <cstddef>
#include <string_view>

namespace quillmor {

// While it lives, the signals that end a process from outside (SIGTERM, SIGHUP, SIGQUIT, and
// SIGINT, which the terminal no longer sends but another process may)
// first give the terminal and the sound back: the handler writes the restore bytes, runs the
// restore steps in the order they were added, then lets the signal end the process as it
// would have (default action, raised again). A signal that was ignored when the guard came
// stays ignored. SIGWINCH only notes that the terminal's size changed.
//
// Signal handlers are process-wide, so only one guard may exist at a time. The destructor
// puts the previous handlers back.
class SignalGuard {
 public:
  // Must be async-signal-safe.
  using RestoreStep = void (*)(void* context);
  static constexpr std::size_t maxRestoreSteps = 8;

  // Throws std::logic_error when another guard exists, std::system_error when a handler
  // cannot be installed.
  SignalGuard();
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

  // False when all places are taken. Safe while signals arrive.
  bool addRestoreStep(RestoreStep step, void* context) noexcept;
  // Bytes written to fd before the steps run (the terminal's colours and cursor). They are
  // not copied: they must stay unchanged while the guard lives or until replaced.
  void setRestoreBytes(int fd, std::string_view bytes) noexcept;

  // True once after each change of the terminal's size.
  bool takeResize() noexcept;
  // Runs after a change of size is noted (async-signal-safe: it wakes the show's thread).
  void setResizeWake(RestoreStep wake, void* context) noexcept;

 private:
  static constexpr std::array<int, 5> handledSignals = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGWINCH};
  void uninstall() noexcept;

  std::array<struct sigaction, handledSignals.size()> previous_{};
  std::array<bool, handledSignals.size()> installed_{};
};

}  // namespace quillmor
