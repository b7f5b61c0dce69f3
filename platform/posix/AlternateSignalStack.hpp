#pragma once
#include <signal.h>

#include <cstddef>

namespace quillmor {

// While it lives, the calling thread's signal handlers installed with SA_ONSTACK (SignalGuard's)
// run on a stack of their own: a thread that has overflowed its stack still gets its crash
// handled, and the terminal given back. A thread starts without one (the stack is per thread),
// so each thread that can crash builds one first, on itself, and destroys it there too.
class AlternateSignalStack {
 public:
  // Enough for the handlers' restore steps (terminal writes), also when instrumented.
  static constexpr std::size_t size = 64 * 1024;

  // Maps the stack, with an inaccessible page below it so that a handler overflowing it faults
  // instead of writing past it, and installs it for this thread. Without memory for it the
  // thread goes on without one (installed() is false): a crash of its stack then ends the
  // process at once, as it would without the guard.
  AlternateSignalStack() noexcept;
  // On the thread that built it: the alternate stack the thread had before, then the memory
  // unmapped.
  ~AlternateSignalStack();
  AlternateSignalStack(const AlternateSignalStack&) = delete;
  AlternateSignalStack& operator=(const AlternateSignalStack&) = delete;

  bool installed() const noexcept { return mapping_ != nullptr; }

  // For a thread the program does not start itself (SDL's audio thread), from the code it runs
  // there: one stack for the rest of the thread's life, built at the first call and destroyed
  // as the thread ends.
  static void forThisThread() noexcept;

 private:
  void* mapping_ = nullptr;
  std::size_t mappingSize_ = 0;
  stack_t previous_{};
};

}  // namespace quillmor
