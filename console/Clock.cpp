#include "console/Clock.hpp"

#include <cstdint>

namespace quillmor {

float Clock::secondsFor(const TimeOfDay& time) noexcept {
  const std::int32_t hundredths =
      ((60 * time.hours + time.minutes) * 60 + time.seconds) * 100 + time.hundredths;
  // Dividing in double and then rounding to float gives the float nearest to T / 100.
  return static_cast<float>(static_cast<double>(hundredths) / 100.0);
}

float Clock::secondsSinceMidnight() const {
  return secondsFor(platform_.timeOfDay());
}

}  // namespace quillmor
