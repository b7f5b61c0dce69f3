#pragma once
#include "platform/Platform.hpp"

namespace quillmor {

// The time of day in seconds since midnight, as a Single.
class Clock {
 public:
  explicit Clock(Platform& platform) noexcept : platform_(platform) {}
  float secondsSinceMidnight() const;
  // The reading for a given time of day.
  static float secondsFor(const TimeOfDay& time) noexcept;

 private:
  Platform& platform_;
};

}  // namespace quillmor
