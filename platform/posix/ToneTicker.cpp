#include "platform/posix/ToneTicker.hpp"

#include <time.h>

#include <cerrno>

#include "platform/posix/BlockedSignals.hpp"

namespace quillmor {

namespace {

// The ticker whose thread is the calling thread, if any.
thread_local const ToneTicker* currentTicker = nullptr;

constexpr ToneTicker::Nanoseconds nanosecondsPerSecond = 1'000'000'000;

}  // namespace

ToneTicker::~ToneTicker() {
  stop();
}

ToneTicker::Nanoseconds ToneTicker::monotonicNow() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<Nanoseconds>(now.tv_sec) * nanosecondsPerSecond + now.tv_nsec;
}

void ToneTicker::start(Callback callback, void* context, Nanoseconds origin) {
  stop();
  callback_ = callback;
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
  if (thread_.joinable()) thread_.join();
}

bool ToneTicker::isTickThread() const noexcept {
  return currentTicker == this;
}

void ToneTicker::run() noexcept {
  currentTicker = this;
  for (std::int64_t n = 1; !stopRequested_.load(std::memory_order_relaxed); ++n) {
    const Nanoseconds deadline = origin_ + tickOffset(n);
    const timespec at{static_cast<time_t>(deadline / nanosecondsPerSecond),
                      static_cast<long>(deadline % nanosecondsPerSecond)};
    // A deadline already past returns at once: that is how missed ticks catch up.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
    if (stopRequested_.load(std::memory_order_relaxed)) break;
    callback_(context_, n);
  }
  currentTicker = nullptr;
}

}  // namespace quillmor
