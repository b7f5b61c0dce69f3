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
  // Seconds from the reading `start` to `reading`, in double precision from the two Single
  // values; a reading below `start` has passed midnight.
  static double secondsBetween(float start, float reading) noexcept;
  // The first time of day whose reading lies `seconds` or more after the reading `start`:
  // where a wait of that length ends.
  static TimeOfDay firstTimeAfter(float start, double seconds) noexcept;

 private:
  Platform& platform_;
};

}  // namespace quillmor
