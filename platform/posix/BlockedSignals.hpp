#pragma once
#include <signal.h>

namespace quillmor {

// While it lives, the calling thread blocks every signal that is not a fault of its own code
// (SEGV, BUS, FPE, ILL, TRAP and SYS stay deliverable to the thread that causes them). Threads
// started meanwhile inherit the mask: they handle no signal sent from outside, which then
// reaches the thread that handles it (the one that writes the terminal).
class BlockedSignals {
 public:
  BlockedSignals() noexcept;
  ~BlockedSignals();
  BlockedSignals(const BlockedSignals&) = delete;
  BlockedSignals& operator=(const BlockedSignals&) = delete;

  // The signals it blocks.
  static sigset_t asynchronous() noexcept;

 private:
  sigset_t previous_{};
};

}  // namespace quillmor
