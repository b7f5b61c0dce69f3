#include "platform/posix/ToneTicker.hpp"

#include <pthread.h>
#include <sys/prctl.h>

#include "platform/kit/MonotonicClock.hpp"
#include "platform/posix/AlternateSignalStack.hpp"
#include "platform/posix/BlockedSignals.hpp"
#include "platform/posix/Futex.hpp"

namespace quillmor {

namespace {

// The ticker whose thread is the calling thread, if any.
thread_local const ToneTicker* currentTicker = nullptr;

}  // namespace

ToneTicker::~ToneTicker() {
  stop();
}

void ToneTicker::start(Callback callback, void* context, Nanoseconds origin, Quiet quiet) {
  stop();
  callback_ = callback;
  quiet_ = quiet;
  context_ = context;
  origin_ = origin;
  stopRequested_.store(false, std::memory_order_relaxed);
  // Signals reach the threads that handle them and never cut into a tick.
  const BlockedSignals blocked;
  thread_ = std::thread([this] { run(); });
}

void ToneTicker::stop() noexcept {
  stopRequested_.store(true, std::memory_order_relaxed);
  if (isTickThread()) return;  // the thread ends once the callback returns
  stopWord_.fetch_add(1, std::memory_order_seq_cst);
  futexWake(stopWord_);
  if (thread_.joinable()) thread_.join();
}

bool ToneTicker::isTickThread() const noexcept {
  return currentTicker == this;
}

void ToneTicker::sleepUntil(Nanoseconds deadline) noexcept {
  for (;;) {
    const std::uint32_t word = stopWord_.load(std::memory_order_seq_cst);
    if (stopRequested_.load(std::memory_order_relaxed)) return;
    // Absolute on CLOCK_MONOTONIC; a deadline already past returns at once, which is how missed
    // ticks catch up. A stop after the load above has changed the word: no wait then.
    if (futexWaitUntil(stopWord_, word, deadline) == FutexWait::timedOut) return;
    if (monotonicNs() >= deadline) return;
  }
}

void ToneTicker::run() noexcept {
  const AlternateSignalStack signalStack;  // a crash in a tick gives the terminal back too
  currentTicker = this;
  pthread_setname_np(pthread_self(), "tone-tick");  // for whoever looks at the threads
  // The default slack of 50 us lets every tick come that much late, to merge wake-ups that at
  // 582 a second there are few of to merge.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  std::int64_t next = 1;
  while (!stopRequested_.load(std::memory_order_relaxed)) {
    const std::int64_t quiet = quiet_ != nullptr ? quiet_(context_) : 0;
    const std::int64_t wake = next + quiet;  // the quiet ticks run together with it
    sleepUntil(origin_ + tickOffset(wake));
    for (; next <= wake && !stopRequested_.load(std::memory_order_relaxed); ++next)
      callback_(context_, next);
  }
  currentTicker = nullptr;
}

}  // namespace quillmor
