#pragma once
#include <time.h>

#include <cstdint>
#include <limits>

namespace quillmor {

// CLOCK_MONOTONIC in nanoseconds: the one clock that the front ends' waits, tone ticks, frames
// and blink phases are timed on, and that the futex's absolute deadlines are on.
inline std::int64_t monotonicNs() noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// A monotonic time that never comes: the deadline of a wait with nothing due.
inline constexpr std::int64_t neverNs = std::numeric_limits<std::int64_t>::max();

}  // namespace quillmor
