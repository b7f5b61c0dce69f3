/*
 * Gives the time of day to the hundredth, either from the system's local time or from a given
 * start plus the monotonic time elapsed. With a start, the first call to now sets the origin that
 * later calls measure from.
 */
#include "platform/posix/TimeOfDayClock.hpp"

#include <time.h>

#include <algorithm>

namespace quillmor {

namespace {

constexpr std::int64_t nsPerHundredth = 10'000'000;
constexpr std::int64_t hundredthsPerDay = 24 * 60 * 60 * 100;

std::int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

TimeOfDayClock::TimeOfDayClock(std::optional<TimeOfDay> start)
    : start_(start) {}

TimeOfDay TimeOfDayClock::advanced(const TimeOfDay& start, std::int64_t elapsedNs) noexcept {
  const std::int64_t startHundredths =
      ((std::int64_t{start.hours} * 60 + start.minutes) * 60 + start.seconds) * 100 +
      start.hundredths;
  // A negative elapsed time counts as zero. From 23:59:59.99, 25 ms adds 2 hundredths: 8639999 + 2
  // wraps to 1, which is 00:00:00.01.
  const std::int64_t total =
      (startHundredths + std::max<std::int64_t>(elapsedNs, 0) / nsPerHundredth) % hundredthsPerDay;
  return TimeOfDay{static_cast<int>(total / 360'000), static_cast<int>(total / 6000 % 60),
                   static_cast<int>(total / 100 % 60), static_cast<int>(total % 100)};
}

TimeOfDay TimeOfDayClock::now() const {
  if (start_) {
    const std::int64_t now = monotonicNs();
    if (startNs_ < 0) startNs_ = now;
    return advanced(*start_, now - startNs_);
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // A leap second can make tm_sec 60, which is held at 59.
  return TimeOfDay{local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                   static_cast<int>(now.tv_nsec / nsPerHundredth)};
}

}  // namespace quillmor
