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

struct WaitEndCase {
  TimeOfDay start;
  double seconds;
  TimeOfDay end;
};

TEST(Clock, AWaitEndsAtTheFirstReadingItsLengthAfterItsStart) {
  const WaitEndCase cases[] = {
      {{12, 34, 56, 78}, 2.0, {12, 34, 58, 78}}, {{12, 0, 0, 0}, 2.0, {12, 0, 2, 0}},
      {{0, 0, 0, 1}, 2.0, {0, 0, 2, 2}},        // 2.01 - 0.01 is a little under 2 in Single
      {{23, 59, 58, 50}, 2.0, {0, 0, 0, 50}},   // over midnight
      {{23, 59, 59, 99}, 0.25, {0, 0, 0, 25}},  // 86399.99 reads 86399.9921875
      {{12, 34, 56, 78}, 0.25, {12, 34, 57, 3}},
  };
  for (const WaitEndCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start.hours << ":" << c.start.minutes << ":"
                                    << c.start.seconds << "." << c.start.hundredths);
    EXPECT_EQ(Clock::firstTimeAfter(Clock::secondsFor(c.start), c.seconds), c.end);
  }
}

// The end is the reading at which the pause's own test first says "over", whatever the
// rounding of the readings: the one before it says "not yet".
TEST(Clock, AWaitsEndAgreesWithItsTestAllDay) {
  std::int32_t wrong = 0;
  std::int32_t firstWrong = -1;
  for (std::int32_t t = 0; t < 8'640'000; t += 7) {
    const float start = Clock::secondsFor({t / 360000, t / 6000 % 60, t / 100 % 60, t % 100});
    const TimeOfDay end = Clock::firstTimeAfter(start, 2.0);
    std::int32_t h = ((end.hours * 60 + end.minutes) * 60 + end.seconds) * 100 + end.hundredths;
    h = (h + 8'640'000 - 1) % 8'640'000;
    const float before = Clock::secondsFor({h / 360000, h / 6000 % 60, h / 100 % 60, h % 100});
    const bool ok = Clock::secondsBetween(start, Clock::secondsFor(end)) >= 2.0 &&
                    Clock::secondsBetween(start, before) < 2.0;
    if (!ok && firstWrong < 0) firstWrong = t;
    wrong += !ok;
  }
  EXPECT_EQ(wrong, 0) << "first at T = " << firstWrong;
}

TEST(Clock, ReadsThePlatformAfreshEachTime) {
  SimPlatform::Options options;
  options.startTime = {12, 34, 56, 78};
  SimPlatform sim(options);
  const Clock clock(sim);
  EXPECT_EQ(clock.secondsSinceMidnight(), 45296.78125f);
  // The simulated machine advances one millisecond per wait: nine passes stay in the hundredth.
  for (int i = 0; i < 9; ++i) sim.sleepUntilDue();
  EXPECT_EQ(clock.secondsSinceMidnight(), 45296.78125f);
  sim.sleepUntilDue();
  EXPECT_EQ(clock.secondsSinceMidnight(), Clock::secondsFor({12, 34, 56, 79}));
  for (int i = 0; i < 1000; ++i) sim.sleepUntilDue();
  EXPECT_EQ(clock.secondsSinceMidnight(), Clock::secondsFor({12, 34, 57, 79}));
}

TEST(Clock, FallsBackToZeroAtMidnight) {
  SimPlatform::Options options;
  options.startTime = {23, 59, 59, 99};
  SimPlatform sim(options);
  const Clock clock(sim);
  EXPECT_EQ(clock.secondsSinceMidnight(), 86399.9921875f);
  for (int i = 0; i < 10; ++i) sim.sleepUntilDue();
  EXPECT_EQ(clock.secondsSinceMidnight(), 0.0f);
  for (int i = 0; i < 10; ++i) sim.sleepUntilDue();
  EXPECT_EQ(clock.secondsSinceMidnight(), Clock::secondsFor({0, 0, 0, 1}));
}

}  // namespace
}  // namespace quillmor
