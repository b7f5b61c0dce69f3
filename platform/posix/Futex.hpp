#pragma once
#include <atomic>
#include <cstdint>

namespace quillmor {

// A thread's sleep on a 32-bit word that another thread changes and then wakes it (Linux's
// futex, private to the process). The waits are on the monotonic clock (MonotonicClock.hpp).

enum class FutexWait : std::uint8_t { woken, timedOut };
// Sleeps while `word` holds `expected`, until a futexWake, a signal handler, or CLOCK_MONOTONIC
// reaching deadlineNs (neverNs: no deadline; a signal then restarts the sleep). A word that no
// longer holds `expected` returns at once (woken). timedOut only when the deadline has passed.
FutexWait futexWaitUntil(std::atomic<std::uint32_t>& word, std::uint32_t expected,
                         std::int64_t deadlineNs) noexcept;
// Wakes one thread sleeping on `word`. Never blocks; async-signal-safe.
void futexWake(std::atomic<std::uint32_t>& word) noexcept;

}  // namespace quillmor
