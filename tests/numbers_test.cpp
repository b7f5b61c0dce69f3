/*
 * Checks two conversions with tables and one exhaustive sweep: floorProduct, which must floor the
 * exact product of a float and an int, and toInteger, which rounds a double to 16 bits.
 * Hand-picked values come first, then the sweep compares 2^24 states per factor with integer
 * arithmetic. Both kinds of floorProduct test rest on fromState, which turns a 24-bit state into a
 * fraction below one.
 */
#include "console/Numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace quillmor {
namespace {

// Exact for states below 2^24: a float holds 24 significant bits and ldexp changes just the
// exponent. A larger state could be rounded by the cast, and results worked out from the integer
// would no longer apply.
float fromState(std::uint32_t state) {
  return std::ldexp(static_cast<float>(state), -24);
}

struct FloorCase {
  const char* name;
  float value;
  int factor;
  int expected;
};

TEST(FloorProduct, RoundsTheUnroundedProductDown) {
  const float largest = fromState(0xFFFFFF);  // 1 - 2^-24
  const FloorCase cases[] = {
      // 1.99999994...: a product rounded to float first would be 2.0.
      {"just under two", fromState(1082401), 31, 1},
      {"largest value x 256", largest, 256, 255},
      {"largest value x 31", largest, 31, 30},
      {"largest value x 2000", largest, 2000, 1999},
      {"largest value x 1", largest, 1, 0},
      {"zero", 0.0f, 2000, 0},
      {"negative zero", -0.0f, 7, 0},
      {"exact whole product", 0.5f, 2, 1},
      {"exact whole product, larger", 0.75f, 80, 60},
      {"factor zero", largest, 0, 0},
      {"toward minus infinity", -0.25f, 3, -1},
      {"negative factor", 0.5f, -3, -2},
      {"whole value", 3.0f, 7, 21},
  };
  for (const FloorCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(floorProduct(c.value, c.factor), c.expected);
  }
  // The fixture above really separates the two readings of the rule.
  EXPECT_EQ(static_cast<float>(fromState(1082401) * 31.0f), 2.0f);
}

// Against integer arithmetic: floor(state / 2^24 x n) = (state x n) >> 24, for every state and the
// factors the show uses.
TEST(FloorProduct, MatchesIntegerFloorForEveryState) {
  for (int factor : {7, 15, 24, 31, 80, 256, 2000}) {
    SCOPED_TRACE(factor);
    std::uint32_t mismatches = 0;
    for (std::uint32_t state = 0; state < (1u << 24); ++state) {
      // The product needs 64 bits: 0xFFFFFF x 2000 is about 3.4e10, past what 32 bits hold.
      const auto exact =
          static_cast<int>((std::uint64_t{state} * static_cast<std::uint64_t>(factor)) >> 24);
      // Adds one per wrong state, so a broken floorProduct gives one failure per factor and not
      // millions.
      mismatches += floorProduct(fromState(state), factor) != exact;
    }
    EXPECT_EQ(mismatches, 0u);
  }
}

struct IntegerCase {
  double value;
  std::int16_t expected;
};

TEST(ToInteger, RoundsToNearestTiesToEven) {
  const IntegerCase cases[] = {
      {2.5, 2},
      {3.5, 4},
      {0.5, 0},
      {1.5, 2},
      {-0.5, 0},
      {-1.5, -2},
      {-2.5, -2},
      {2.4999999999999996, 2},
      {2.5000000000000004, 3},
      {0.0, 0},
      {-0.0, 0},
      {255.0, 255},
      {254.5, 254},
      {253.5, 254},
      {1.0 - 1e-16, 1},
      {32767.0, 32767},
      {32766.5, 32766},
      {-32768.0, -32768},
      {-32767.5, -32768},
      {1e-300, 0},
      {-0.7, -1},
  };
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(toInteger(c.value), c.expected);
  }
}

TEST(ToInteger, EveryWholeNumberTheShowConverts) {
  for (int code = 0; code <= 255; ++code) {
    EXPECT_EQ(toInteger(static_cast<double>(static_cast<float>(code))), code);
  }
}

// Never reached by the show; the conversion saturates instead of being undefined.
TEST(ToInteger, OutOfRangeSaturates) {
  // 32767.5 ties to the even 32768, one too many, and is cut to 32767; -32768.5 ties to -32768,
  // which still fits. NaN has no nearest whole number and gives 0.
  const IntegerCase cases[] = {
      {32767.5, 32767},  // rounds to 32768
      {-32768.5, -32768},
      {-32769.0, -32768},
      {1e10, 32767},
      {-1e10, -32768},
      {std::numeric_limits<double>::infinity(), 32767},
      {-std::numeric_limits<double>::infinity(), -32768},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(toInteger(c.value), c.expected);
  }
}

}  // namespace
}  // namespace quillmor
