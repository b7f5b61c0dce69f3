/*
 * Pins the exact sequence of a generator with a 24-bit state, whose value is the state divided by
 * 2^24. Each test makes its own RandomGenerator, seeds it, sets its state or leaves the initial
 * one, then checks what nextRandom returns and what generatorState holds afterwards. The selector
 * decides what a draw does: a positive one steps, zero repeats the current value, and a set sign
 * bit restarts from the selector's own bits before stepping.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "console/RandomGenerator.hpp"

namespace quillmor {
namespace {

// Dividing by a power of two is exact and a 24-bit state fits a float's significand, so values can
// be compared with == and need no tolerance.
constexpr double twoTo24 = 16777216.0;

TEST(RandomGenerator, FirstStatesFromTheInitialState) {
  RandomGenerator random;
  EXPECT_EQ(random.generatorState(), 327680u);
  EXPECT_EQ(random.nextRandom(), 1547971 / twoTo24);
  EXPECT_EQ(random.nextRandom(1.0f), 5541498 / twoTo24);
  EXPECT_EQ(random.generatorState(), 5541498u);
  random.nextRandom(1.0f);
  EXPECT_EQ(random.generatorState(), 7297877u);
}

TEST(RandomGenerator, FirstValueIsExact) {
  RandomGenerator random;
  EXPECT_DOUBLE_EQ(static_cast<double>(random.nextRandom()), 0.0922662615776062);
  RandomGenerator fromZero;
  fromZero.setGeneratorState(0);
  EXPECT_DOUBLE_EQ(static_cast<double>(fromZero.nextRandom()), 0.1508600115776062);
}

struct SeedCase {
  const char* name;
  double seed;
  // The two upper 16-bit words of the double are XORed into bits 8 to 23. 45296.78125 begins
  // 0x40E61E19: 0x40E6 ^ 0x1E19 = 0x5EFF, and 0x5EFF00 is 6225664. The initial state, 0x050000,
  // has a zero low byte.
  std::uint32_t state;      // after seeding from the initial state
  std::uint32_t nextState;  // after one draw
};

TEST(RandomGenerator, SeedingFromTheInitialState) {
  const SeedCase cases[] = {
      {"zero", 0.0, 0, 2531011},
      {"one", 1.0, 4190208, 2543299},
      {"clock reading 12:34:56.78", 45296.78125, 6225664, 12952003},
      // Equal upper words cancel.
      {"equal upper words", std::bit_cast<double>(0x12341234'89ABCDEFull), 0, 2531011},
      // The lower 32 bits of the pattern have no effect.
      {"low word ignored", std::bit_cast<double>(0x40E61E19'FFFFFFFFull), 6225664, 12952003},
      {"negative zero", -0.0, 0x800000, 10919619},
  };
  for (const SeedCase& c : cases) {
    SCOPED_TRACE(c.name);
    RandomGenerator random;
    random.seedRandom(c.seed);
    EXPECT_EQ(random.generatorState(), c.state);
    random.nextRandom();
    EXPECT_EQ(random.generatorState(), c.nextState);
  }
}

TEST(RandomGenerator, SeedingZeroThenFirstValue) {
  RandomGenerator random;
  random.seedRandom(0.0);
  EXPECT_DOUBLE_EQ(static_cast<double>(random.nextRandom()), 0.1508600115776062);
}

TEST(RandomGenerator, SeedingKeepsTheLowEightBits) {
  RandomGenerator random;
  random.seedRandom(1.0);
  random.nextRandom();
  random.nextRandom();
  ASSERT_EQ(random.generatorState(), 15138426u);  // low byte 122
  random.seedRandom(1.0);
  // Only bits 8 to 23 are replaced, giving 0x3FF07A, so one seed repeats a sequence only if the
  // old low byte is the same too.
  EXPECT_EQ(random.generatorState(), (0x3FF0u << 8) | 122u);
}

TEST(RandomGenerator, ZeroSelectorRepeatsWithoutAdvancing) {
  RandomGenerator random;
  RandomGenerator reference;
  const float first = random.nextRandom(1.0f);
  reference.nextRandom(1.0f);
  EXPECT_EQ(random.nextRandom(0.0f), first);
  EXPECT_EQ(random.nextRandom(0.0f), first);
  EXPECT_EQ(random.generatorState(), reference.generatorState());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(random.nextRandom(1.0f), reference.nextRandom(1.0f));
}

TEST(RandomGenerator, ZeroSelectorBeforeAnyDraw) {
  RandomGenerator random;
  EXPECT_EQ(random.nextRandom(0.0f), 327680 / twoTo24);
  EXPECT_EQ(random.generatorState(), RandomGenerator::initialState);
}

TEST(RandomGenerator, AnyPositiveSelectorAdvances) {
  // From the smallest denormal to infinity: only the sign counts, not the size.
  const float selectors[] = {1.0f, 0.5f, 1e-45f, 3e38f, std::numeric_limits<float>::infinity()};
  for (float selector : selectors) {
    SCOPED_TRACE(selector);
    RandomGenerator random;
    EXPECT_EQ(random.nextRandom(selector), 1547971 / twoTo24);
  }
}

struct RestartCase {
  const char* name;
  float selector;
  // The low 24 bits of the float plus its top byte, modulo 2^24: -1.0f is 0xBF800000, so 0x800000
  // + 0xBF = 0x8000BF. The sign bit decides, not a comparison with zero, so -0.0f and a negative
  // NaN restart too.
  std::uint32_t restart;  // state the selector's bits give
  std::uint32_t next;     // state after the step
};

TEST(RandomGenerator, SignBitSelectorRestartsFromItsBits) {
  const RestartCase cases[] = {
      {"-1", -1.0f, 0x8000BF, 1464454},
      {"-0", -0.0f, 128, 13147459},
      {"-2", -2.0f, 192, 10067075},
      {"-0.5", -0.5f, 191, 9853062},
      // 0xBFFFFFFF: the sum passes 2^24 and wraps.
      {"largest significand", std::bit_cast<float>(0xBFFFFFFFu), 190, 9639049},
      {"smallest negative", -std::numeric_limits<float>::denorm_min(), 129, 13361472},
      {"negative NaN", std::bit_cast<float>(0xFFFFFFFFu), 254, 6558665},
  };
  for (const RestartCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Three different earlier states must all lead to the same result.
    for (std::uint32_t before : {RandomGenerator::initialState, 0u, 0xFFFFFFu}) {
      RandomGenerator random;
      random.setGeneratorState(before);
      EXPECT_EQ(random.nextRandom(c.selector), c.next / twoTo24);
      EXPECT_EQ(random.generatorState(), c.next);
    }
    // The restart is exactly the state the step starts from.
    RandomGenerator fromRestart;
    fromRestart.setGeneratorState(c.restart);
    EXPECT_EQ(fromRestart.nextRandom(), c.next / twoTo24);
  }
}

TEST(RandomGenerator, LargestStateGivesLargestValue) {
  RandomGenerator random;
  random.setGeneratorState(0xFFFFFF);
  const float value = random.nextRandom(0.0f);
  EXPECT_EQ(value, 1.0f - std::ldexp(1.0f, -24));
  EXPECT_LT(value, 1.0f);
}

// Every state is visited once before the sequence repeats, and every value is the state over
// 2^24, inside [0, 1).
TEST(RandomGenerator, FullPeriodAndValueRange) {
  RandomGenerator random;
  random.setGeneratorState(0);
  // If state 0 never came back, the loop would end at 2^24 + 1 steps and the count below would
  // fail.
  std::uint32_t steps = 0;
  bool valuesExact = true;
  do {
    const float value = random.nextRandom();
    ++steps;
    valuesExact = valuesExact && value == random.generatorState() / twoTo24 && value < 1.0f;
  } while (random.generatorState() != 0 && steps <= (1u << 24));
  EXPECT_EQ(steps, 1u << 24);
  EXPECT_TRUE(valuesExact);
}

}  // namespace
}  // namespace quillmor
