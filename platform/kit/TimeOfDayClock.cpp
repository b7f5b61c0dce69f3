#include "platform/kit/TimeOfDayClock.hpp"

#include <time.h>

#include <algorithm>

#include "platform/kit/MonotonicClock.hpp"

namespace quillmor {

namespace {

constexpr std::int64_t nsPerHundredth = 10'000'000;
constexpr std::int64_t hundredthsPerDay = 24 * 60 * 60 * 100;

std::int64_t hundredthsOf(const TimeOfDay& time) noexcept {
  return ((std::int64_t{time.hours} * 60 + time.minutes) * 60 + time.seconds) * 100 +
         time.hundredths;
}

}  // namespace

TimeOfDayClock::TimeOfDayClock(std::optional<TimeOfDay> start) : start_(start) {}

TimeOfDay TimeOfDayClock::advanced(const TimeOfDay& start, std::int64_t elapsedNs) noexcept {
  const std::int64_t total =
      (hundredthsOf(start) + std::max<std::int64_t>(elapsedNs, 0) / nsPerHundredth) %
      hundredthsPerDay;
  return TimeOfDay{static_cast<int>(total / 360'000), static_cast<int>(total / 6000 % 60),
                   static_cast<int>(total / 100 % 60), static_cast<int>(total % 100)};
}

std::int64_t TimeOfDayClock::monotonicWhen(const TimeOfDay& reading, std::int64_t intoNs,
                                           std::int64_t nowNs, const TimeOfDay& until) noexcept {
  const std::int64_t ahead =
      ((hundredthsOf(until) - hundredthsOf(reading)) % hundredthsPerDay + hundredthsPerDay) %
      hundredthsPerDay;
  if (ahead == 0 || ahead > hundredthsPerDay / 2) return nowNs;
  return nowNs - intoNs + ahead * nsPerHundredth;
}

TimeOfDayClock::Reading TimeOfDayClock::read() const {
  if (start_) {
    const std::int64_t now = monotonicNs();
    if (startNs_ < 0) startNs_ = now;
    const std::int64_t elapsed = now - startNs_;
    return Reading{advanced(*start_, elapsed), elapsed % nsPerHundredth, now};
  }
  timespec real{};
  clock_gettime(CLOCK_REALTIME, &real);
  const std::int64_t now = monotonicNs();
  tm local{};
  localtime_r(&real.tv_sec, &local);
  return Reading{TimeOfDay{local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                           static_cast<int>(real.tv_nsec / nsPerHundredth)},
                 real.tv_nsec % nsPerHundredth, now};
}

TimeOfDay TimeOfDayClock::now() const {
  return read().time;
}

std::int64_t TimeOfDayClock::monotonicWhen(const TimeOfDay& until) const {
  const Reading reading = read();
  return monotonicWhen(reading.time, reading.intoNs, reading.monotonicNs, until);
}

}  // namespace quillmor
