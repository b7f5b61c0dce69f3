#include "console/Numbers.hpp"

#include <cmath>
#include <limits>

namespace quillmor {

int floorProduct(float value, int factor) noexcept {
  // A float has 24 significant bits, so the double product is exact for |factor| < 2^29.
  return static_cast<int>(std::floor(static_cast<double>(value) * factor));
}

std::int16_t toInteger(double value) noexcept {
  // Explicit ties-to-even, independent of the floating-point environment's rounding mode.
  double whole = std::floor(value);
  const double fraction = value - whole;  // exact
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  // Out of range never happens in this system; saturate rather than leave it undefined.
  if (std::isnan(whole)) return 0;
  if (whole < -32768.0) return std::numeric_limits<std::int16_t>::min();
  if (whole > 32767.0) return std::numeric_limits<std::int16_t>::max();
  return static_cast<std::int16_t>(whole);
}

}  // namespace quillmor
