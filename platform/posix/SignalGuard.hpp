#pragma once
#include <signal.h>

#include <array>
#include <cstddef>

#include "platform/posix/AlternateSignalStack.hpp"

namespace quillmor {

// While it lives, signals give the terminal and the sound back before they end or stop the
// process:
// - every signal whose default action ends the process (TERM, HUP, QUIT, INT; the crashes SEGV,
//   BUS, FPE, ILL, ABRT, TRAP, SYS; USR1, USR2, ALRM, the real-time signals and the rest of that
//   kind; not PIPE, which the terminal platform ignores and handles itself): the restore steps
//   run (they write to the terminal without blocking: what does not fit is dropped), then the
//   end steps, and the process dies of the signal by its default action (a crash keeps its
//   core dump and its status);
// - TSTP: the restore steps, then the process stops as TSTP's default action would;
//   CONT (also after a STOP): the retake steps run, and takeContinued() reports it once;
// - WINCH: takeResize() reports it once.
// A signal that was ignored when the guard came stays ignored.
//
// The thread that builds the guard is the one that writes the terminal, and the only one that
// handles signals sent from outside: every other thread blocks them (BlockedSignals), and one
// sent to another thread anyway (a fault sent with kill) is passed on to it. A real crash on
// another thread gives the terminal back at once, after a terminal write under way has ended
// (waiting at most about 100 ms); the terminal's thread brackets its writes with
// beginTerminalWrite and endTerminalWrite so that no write starts after that.
//
// The handlers run on an alternate signal stack, so that a thread whose stack has overflowed
// gives the terminal back too: the guard brings one for its own thread, and every other thread
// that can crash into it builds its own (AlternateSignalStack); on a thread without one a stack
// overflow ends the process at once, without the restore.
//
// Signal handlers are process-wide, so only one guard may exist at a time. The destructor
// puts the previous handlers back.
class SignalGuard {
 public:
  // Must be async-signal-safe.
  using Step = void (*)(void* context);
  static constexpr std::size_t maxSteps = 8;
  static constexpr int writerWaitMs = 100;

  // Throws std::logic_error when another guard exists, std::system_error when a handler
  // cannot be installed.
  SignalGuard();
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

  // Each is false when all places of its kind are taken; safe while signals arrive. Steps of a
  // kind run in the order they were added.
  // Before the process ends or stops: give the terminal back (its modes, what was drawn, its
  // screen). Each step should give back only what has been taken when it runs.
  bool addRestoreStep(Step step, void* context) noexcept;
  // Before the process ends, after the restore steps (silence the sound).
  bool addEndStep(Step step, void* context) noexcept;
  // When the process continues after a stop: take the terminal again.
  bool addRetakeStep(Step step, void* context) noexcept;

  // True once after each change of the terminal's size.
  bool takeResize() noexcept;
  // True once after each time the process continued (after a stop): the terminal was taken
  // again and its screen is to be drawn anew.
  bool takeContinued() noexcept;

  // Around every write of the terminal's thread to the terminal. beginTerminalWrite is false
  // (write nothing, and call no endTerminalWrite) once the terminal has been given back.
  bool beginTerminalWrite() noexcept;
  void endTerminalWrite() noexcept;

  // On the terminal's thread: a TSTP that comes between holdStop and releaseStop waits
  // (blocked) and stops the process at releaseStop. For the time the terminal still owes an
  // answer, which it would otherwise send to a terminal given back, where it shows as typed.
  void holdStop() noexcept;
  void releaseStop() noexcept;

  // The signals the guard handles.
  static bool handles(int signal) noexcept;
  // Runs after a change of size or a continue is noted (async-signal-safe: it wakes the show's
  // thread, which repaints).
  void setResizeWake(Step wake, void* context) noexcept;

 private:
  void install(int signal, void (*handler)(int, siginfo_t*, void*), const sigset_t& mask);
  void uninstall() noexcept;

  std::array<struct sigaction, NSIG> previous_{};
  std::array<bool, NSIG> installed_{};
  AlternateSignalStack stack_;  // the guard's own thread's
};

}  // namespace quillmor
