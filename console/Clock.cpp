#include "console/Clock.hpp"

#include <cmath>
#include <cstdint>

namespace quillmor {

namespace {
constexpr double secondsPerDay = 86400.0;
constexpr std::int32_t hundredthsPerDay = 8'640'000;

TimeOfDay timeOfDayAt(std::int32_t hundredths) noexcept {
  return TimeOfDay{hundredths / 360'000, hundredths / 6000 % 60, hundredths / 100 % 60,
                   hundredths % 100};
}
}  // namespace

float Clock::secondsFor(const TimeOfDay& time) noexcept {
  const std::int32_t hundredths =
      ((60 * time.hours + time.minutes) * 60 + time.seconds) * 100 + time.hundredths;
  // Dividing in double and then rounding to float gives the float nearest to T / 100.
  return static_cast<float>(static_cast<double>(hundredths) / 100.0);
}

double Clock::secondsBetween(float start, float reading) noexcept {
  double elapsed = static_cast<double>(reading) - static_cast<double>(start);
  if (reading < start) elapsed += secondsPerDay;  // the clock passed midnight
  return elapsed;
}

TimeOfDay Clock::firstTimeAfter(float start, double seconds) noexcept {
  // A reading is the Single nearest to a whole number of hundredths, so that number comes back
  // exactly; the rounding of the readings moves the end by a hundredth at most.
  const auto from = static_cast<std::int32_t>(std::lround(static_cast<double>(start) * 100.0));
  const auto span = static_cast<std::int32_t>(std::floor(seconds * 100.0));
  for (std::int32_t ahead = span > 2 ? span - 2 : 1;; ++ahead) {
    const TimeOfDay time = timeOfDayAt((from + ahead) % hundredthsPerDay);
    if (secondsBetween(start, secondsFor(time)) >= seconds) return time;
  }
}

float Clock::secondsSinceMidnight() const {
  return secondsFor(platform_.timeOfDay());
}

}  // namespace quillmor
