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

  // The given start moved on by elapsedNs, wrapped at midnight; hundredths are truncated.
  static TimeOfDay advanced(const TimeOfDay& start, std::int64_t elapsedNs) noexcept;

 private:
  std::optional<TimeOfDay> start_;
  mutable std::int64_t startNs_ = -1;  // CLOCK_MONOTONIC at the first reading
};

}  // namespace quillmor
