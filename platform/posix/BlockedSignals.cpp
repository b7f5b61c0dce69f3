/*
 * Saves the calling thread's signal mask while widening it, and puts it back on destruction, which
 * must happen on the same thread.
 */
#include "platform/posix/BlockedSignals.hpp"

#include <pthread.h>

#include <initializer_list>

namespace quillmor {

sigset_t BlockedSignals::asynchronous() noexcept {
  sigset_t set;
  sigfillset(&set);
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&set, fault);
  return set;
}

BlockedSignals::BlockedSignals() noexcept {
  const sigset_t blocked = asynchronous();
  pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
}

BlockedSignals::~BlockedSignals() {
  // SIG_SETMASK keeps blocked what was blocked before; SIG_UNBLOCK would not.
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace quillmor
