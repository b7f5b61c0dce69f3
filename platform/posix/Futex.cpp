/*
 * Wraps the raw futex system call in a wait with an absolute deadline and a wake for one thread,
 * both on a word private to the process.
 */
#include "platform/posix/Futex.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/kit/MonotonicClock.hpp"

namespace quillmor {

namespace {

long futex(std::atomic<std::uint32_t>& word, int op, std::uint32_t value, const timespec* timeout,
           std::uint32_t mask = 0) noexcept {
  // The kernel reads the atomic's storage as a plain 32-bit word.
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), op, value, timeout, nullptr,
                 mask);
}

}  // namespace

FutexWait futexWaitUntil(std::atomic<std::uint32_t>& word, std::uint32_t expected,
                         std::int64_t deadlineNs) noexcept {
  constexpr std::int64_t nsPerSecond = 1'000'000'000;
  // A deadline of 2'500'000'000 becomes 2 s and 500'000'000 ns.
  const timespec at{static_cast<time_t>(deadlineNs / nsPerSecond),
                    static_cast<long>(deadlineNs % nsPerSecond)};
  // The bitset form takes an absolute timeout on CLOCK_MONOTONIC.
  const long result = futex(word, FUTEX_WAIT_BITSET_PRIVATE, expected,
                            deadlineNs != neverNs ? &at : nullptr, FUTEX_BITSET_MATCH_ANY);
  // A changed word (EAGAIN) and a signal (EINTR) also count as woken, so the caller has to check
  // the word again.
  return result != 0 && errno == ETIMEDOUT ? FutexWait::timedOut : FutexWait::woken;
}

void futexWake(std::atomic<std::uint32_t>& word) noexcept {
  futex(word, FUTEX_WAKE_PRIVATE, 1, nullptr);
}

}  // namespace quillmor
