#include <gtest/gtest.h>

#include "console/Clock.hpp"
#include "platform/kit/TimeOfDayClock.hpp"

namespace quillmor {
namespace {

constexpr std::int64_t ms = 1'000'000;

struct AdvanceCase {
  TimeOfDay start;
  std::int64_t elapsedNs;
  TimeOfDay expected;
};

TEST(TimeOfDayClock, AGivenStartRunsOnAndWrapsAtMidnight) {
  const AdvanceCase cases[] = {
      {{12, 34, 56, 0}, 0, {12, 34, 56, 0}},
      {{12, 34, 56, 0}, 9 * ms, {12, 34, 56, 0}},  // within the same hundredth
      {{12, 34, 56, 0}, 10 * ms, {12, 34, 56, 1}},
      {{12, 34, 59, 99}, 10 * ms, {12, 35, 0, 0}},
      {{23, 59, 59, 0}, 990 * ms, {23, 59, 59, 99}},
      {{23, 59, 59, 0}, 1000 * ms, {0, 0, 0, 0}},
      {{23, 59, 58, 50}, 2000 * ms, {0, 0, 0, 50}},
      {{0, 0, 0, 0}, 86'400'000 * ms, {0, 0, 0, 0}},
  };
  for (const AdvanceCase& c : cases) {
    SCOPED_TRACE(c.elapsedNs);
    EXPECT_EQ(TimeOfDayClock::advanced(c.start, c.elapsedNs), c.expected);
  }
}

struct WhenCase {
  TimeOfDay reading;
  std::int64_t intoNs;  // how long the clock has shown the reading
  TimeOfDay until;
  std::int64_t expectedNs;  // from the moment of the reading
};

TEST(TimeOfDayClock, TheMonotonicMomentAReadingComes) {
  const WhenCase cases[] = {
      {{12, 0, 0, 0}, 0, {12, 0, 2, 0}, 2000 * ms},
      {{12, 0, 0, 0}, 3 * ms, {12, 0, 2, 0}, 1997 * ms},  // the hundredth is partly gone
      {{12, 0, 0, 0}, 9 * ms, {12, 0, 0, 1}, 1 * ms},
      {{12, 0, 0, 0}, 5 * ms, {12, 0, 0, 0}, 0},             // reads it already
      {{12, 0, 1, 0}, 5 * ms, {12, 0, 0, 50}, 0},            // behind: at once
      {{23, 59, 59, 50}, 0, {0, 0, 1, 50}, 2000 * ms},       // over midnight
      {{0, 0, 0, 10}, 0, {23, 59, 59, 90}, 0},               // behind, over midnight
      {{0, 0, 0, 0}, 0, {11, 59, 59, 99}, 43'199'990 * ms},  // up to half a day ahead
      {{0, 0, 0, 0}, 0, {12, 0, 0, 1}, 0},                   // more: taken as behind
  };
  constexpr std::int64_t now = 5'000'000 * ms;
  for (const WhenCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.until.hours << ":" << c.until.minutes << ":"
                                    << c.until.seconds << "." << c.until.hundredths);
    EXPECT_EQ(TimeOfDayClock::monotonicWhen(c.reading, c.intoNs, now, c.until) - now, c.expectedNs);
  }
}

TEST(TimeOfDayClock, AGivenStartIsTheFirstReading) {
  const TimeOfDayClock clock(TimeOfDay{12, 34, 56, 78});
  // The seeding reading of a run started at this time of day.
  EXPECT_EQ(static_cast<double>(Clock::secondsFor(clock.now())), 45296.78125);
}

}  // namespace
}  // namespace quillmor
