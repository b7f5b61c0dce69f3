#pragma once
#include <cstdint>
#include <optional>

#include "platform/Platform.hpp"

namespace quillmor {

// The local time of day, or a given time of day that runs on with the monotonic clock from the
// first reading (wrapping at midnight): the first reading is the given time exactly, however
// long the start took, so two runs given the same time see the same clock. One thread reads it.
class TimeOfDayClock {
 public:
  explicit TimeOfDayClock(std::optional<TimeOfDay> start = std::nullopt);

  TimeOfDay now() const;
  // CLOCK_MONOTONIC at which the clock first reads `until`; now, when it reads it already or
  // `until` lies behind (a wait's end is never more than half a day ahead).
  std::int64_t monotonicWhen(const TimeOfDay& until) const;

  // The given start moved on by elapsedNs, wrapped at midnight; hundredths are truncated.
  static TimeOfDay advanced(const TimeOfDay& start, std::int64_t elapsedNs) noexcept;
  // For a clock that reads `reading`, which it began to read intoNs before the monotonic time
  // nowNs: the monotonic time at which it first reads `until`, by the rule above.
  static std::int64_t monotonicWhen(const TimeOfDay& reading, std::int64_t intoNs,
                                    std::int64_t nowNs, const TimeOfDay& until) noexcept;

 private:
  struct Reading {
    TimeOfDay time;
    std::int64_t intoNs;  // how long the clock has read `time` already
    std::int64_t monotonicNs;
  };
  Reading read() const;

  std::optional<TimeOfDay> start_;
  mutable std::int64_t startNs_ = -1;  // CLOCK_MONOTONIC at the first reading
};

}  // namespace quillmor
