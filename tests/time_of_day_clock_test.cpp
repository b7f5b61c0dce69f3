#include <gtest/gtest.h>

#include "console/Clock.hpp"
#include "platform/posix/TimeOfDayClock.hpp"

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

TEST(TimeOfDayClock, AGivenStartIsTheFirstReading) {
  const TimeOfDayClock clock(TimeOfDay{12, 34, 56, 78});
  // The seeding reading of a run started at this time of day.
  EXPECT_EQ(static_cast<double>(Clock::secondsFor(clock.now())), 45296.78125);
}

}  // namespace
}  // namespace quillmor
