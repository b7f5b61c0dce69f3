#include "platform/posix/ToneTicker.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

namespace quillmor {

namespace {

// The ticker whose thread is the calling thread, if any.
thread_local const ToneTicker* currentTicker = nullptr;

constexpr ToneTicker::Nanoseconds nanosecondsPerSecond = 1'000'000'000;

// The asynchronous signals the tick thread keeps blocked, so that they reach the threads that
// handle them and never cut into a tick. Faults stay deliverable to the thread that causes them.
sigset_t asynchronousSignals() noexcept {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGCHLD, SIGWINCH,
                      SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU}) {
    sigaddset(&set, s);
  }
  return set;
}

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
  // The new thread inherits the signal mask in force while it is created.
  const sigset_t blocked = asynchronousSignals();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  try {
    thread_ = std::thread([this] { run(); });
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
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
  pthread_setname_np(pthread_self(), "tone-tick");  // for whoever looks at the threads
  // The default slack of 50 us lets every tick come that much late, to merge wake-ups that at
  // 582 a second there are few of to merge.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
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
