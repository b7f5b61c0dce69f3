#pragma once
#include <cstdint>

namespace quillmor {

// The show's number rules.
// floor(value x factor) of the unrounded product (the product of a Single and a whole number
// of at most 2000 is exact in double precision).
int floorProduct(float value, int factor) noexcept;
// Conversion to a 16-bit integer: round to nearest, ties to even.
std::int16_t toInteger(double value) noexcept;

}  // namespace quillmor
