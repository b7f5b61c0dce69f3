#include "console/Clock.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "platform/sim/SimPlatform.hpp"

namespace quillmor {
namespace {

struct ReadingCase {
  TimeOfDay time;
  double expected;
};

TEST(Clock, ReadingsAreTheNearestFloat) {
  const ReadingCase cases[] = {
      {{0, 0, 0, 0}, 0.0},
      {{0, 0, 0, 1}, 0.009999999776482582},
      {{0, 0, 1, 5}, 1.0499999523162842},
      {{12, 34, 56, 78}, 45296.78125},
      {{23, 59, 59, 99}, 86399.9921875},
      {{12, 0, 0, 0}, 43200.0},
      {{1, 2, 3, 4}, 3723.0400390625},
  };
  for (const ReadingCase& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(static_cast<double>(Clock::secondsFor(c.time)), c.expected);
  }
}

// Over the whole day the reading is T / 100 correctly rounded to float: the exact distance
// to the reading (f x 100 - T is exact in double) is no larger than to either neighbour,
// and a tie goes to the even significand.
TEST(Clock, EveryHundredthOfTheDayRoundsCorrectly) {
  std::int32_t wrong = 0;
  std::int32_t firstWrong = -1;
  float previous = -1.0f;
  for (std::int32_t t = 0; t < 8'640'000; ++t) {
    const TimeOfDay time{t / 360000, t / 6000 % 60, t / 100 % 60, t % 100};
    const float reading = Clock::secondsFor(time);
    const double distance = std::fabs(static_cast<double>(reading) * 100.0 - t);
    const float below = std::nextafter(reading, -1.0f);
    const float above = std::nextafter(reading, 1e6f);
    const double distanceBelow = std::fabs(static_cast<double>(below) * 100.0 - t);
    const double distanceAbove = std::fabs(static_cast<double>(above) * 100.0 - t);
    bool ok = distance <= distanceBelow && distance <= distanceAbove && reading > previous;
    if (ok && (distance == distanceBelow || distance == distanceAbove))
      ok = (std::bit_cast<std::uint32_t>(reading) & 1) == 0;
    if (!ok && firstWrong < 0) firstWrong = t;
    wrong += !ok;
    previous = reading;
  }
  EXPECT_EQ(wrong, 0) << "first at T = " << firstWrong;
}

TEST(Clock, ReadsThePlatformAfreshEachTime) {
  SimPlatform::Options options;
  options.startTime = {12, 34, 56, 78};
  SimPlatform sim(options);
  const Clock clock(sim);
  EXPECT_EQ(clock.secondsSinceMidnight(), 45296.78125f);
  // The simulated machine advances one millisecond per idle: nine passes stay in the hundredth.
  for (int i = 0; i < 9; ++i) sim.idle();
  EXPECT_EQ(clock.secondsSinceMidnight(), 45296.78125f);
  sim.idle();
  EXPECT_EQ(clock.secondsSinceMidnight(), Clock::secondsFor({12, 34, 56, 79}));
  for (int i = 0; i < 1000; ++i) sim.idle();
  EXPECT_EQ(clock.secondsSinceMidnight(), Clock::secondsFor({12, 34, 57, 79}));
}

TEST(Clock, FallsBackToZeroAtMidnight) {
  SimPlatform::Options options;
  options.startTime = {23, 59, 59, 99};
  SimPlatform sim(options);
  const Clock clock(sim);
  EXPECT_EQ(clock.secondsSinceMidnight(), 86399.9921875f);
  for (int i = 0; i < 10; ++i) sim.idle();
  EXPECT_EQ(clock.secondsSinceMidnight(), 0.0f);
  for (int i = 0; i < 10; ++i) sim.idle();
  EXPECT_EQ(clock.secondsSinceMidnight(), Clock::secondsFor({0, 0, 0, 1}));
}

}  // namespace
}  // namespace quillmor
