#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/kit/MonotonicClock.hpp"
#include "platform/posix/ToneTicker.hpp"

namespace quillmor {
namespace {

using Nanoseconds = ToneTicker::Nanoseconds;
constexpr std::int64_t rate = ToneOutput::referenceHz;
constexpr Nanoseconds tickNs = 1'716'421;  // 2048 / 1193180 s, rounded down

// Polls until `done` holds or a generous time has passed.
template <class Condition>
bool eventually(Condition done) {
  for (int i = 0; i < 10'000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

TEST(ToneTickerArithmetic, DeadlinesAreExactWholeNanoseconds) {
  struct Case {
    std::int64_t tick;
    Nanoseconds offset;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1'716'421}, Case{2, 3'432'843}, Case{3, 5'149'264},
                       Case{583, 1'000'673'829}, Case{rate, 2048LL * 1'000'000'000},
                       Case{2 * rate + 1, 2 * 2048LL * 1'000'000'000 + 1'716'421}}) {
    EXPECT_EQ(ToneTicker::tickOffset(c.tick), c.offset) << c.tick;
  }
  // Where n x 2048e9 still fits in 64 bits, the offset is that product divided, rounded down.
  for (std::int64_t n = 1; n < 4'000'000; n = n * 3 + 7) {
    EXPECT_EQ(ToneTicker::tickOffset(n), n * 2048'000'000'000 / rate) << n;
  }
}

TEST(ToneTickerArithmetic, NoDriftOverLongRuns) {
  // Every step is the period rounded down or up, and the rounding never accumulates: after a
  // million ticks the time is still n x 2048 / 1193180 s to the nanosecond.
  Nanoseconds previous = 0;
  for (std::int64_t n = 1; n <= 1'000'000; ++n) {
    const Nanoseconds t = ToneTicker::tickOffset(n);
    const Nanoseconds step = t - previous;
    ASSERT_TRUE(step == tickNs || step == tickNs + 1) << n;
    previous = t;
  }
  EXPECT_EQ(previous, 1'000'000LL * 2048'000'000'000 / rate);
  // 1193180 ticks are exactly 2048 s, at any distance from the start (days, years).
  for (const std::int64_t n : {std::int64_t{12345}, std::int64_t{50'000'000'000}}) {
    EXPECT_EQ(ToneTicker::tickOffset(n + rate) - ToneTicker::tickOffset(n), 2048LL * 1'000'000'000);
  }
}

// Records each tick's index and time; optionally stalls or stops at a given tick.
struct Recorder {
  ToneTicker* ticker = nullptr;
  std::int64_t stopAt = -1;  // stop from inside at this tick
  std::int64_t stallAt = -1;
  std::chrono::milliseconds stall{0};
  std::vector<std::int64_t> ticks;
  std::vector<Nanoseconds> times;
  std::atomic<std::int64_t> count{0};
  std::atomic<bool> inCallback{false};

  Recorder() {
    ticks.reserve(100'000);
    times.reserve(100'000);
  }
  static void tick(void* self, std::int64_t n) { static_cast<Recorder*>(self)->onTick(n); }
  void onTick(std::int64_t n) {
    inCallback = true;
    if (ticks.size() < ticks.capacity()) {
      ticks.push_back(n);
      times.push_back(monotonicNs());
    }
    if (n == stallAt) std::this_thread::sleep_for(stall);
    if (n == stopAt) ticker->stop();
    inCallback = false;
    count.fetch_add(1);
  }
};

void expectConsecutiveFromOne(const std::vector<std::int64_t>& ticks) {
  for (std::size_t i = 0; i < ticks.size(); ++i) ASSERT_EQ(ticks[i], std::int64_t(i) + 1);
}

TEST(ToneTicker, TicksNeverComeEarlyAndStopFromOutsideEndsThem) {
  ToneTicker ticker;
  Recorder recorder;
  const Nanoseconds origin = monotonicNs();
  ticker.start(&Recorder::tick, &recorder, origin);
  ASSERT_TRUE(eventually([&] { return recorder.count >= 20; }));
  ticker.stop();
  EXPECT_FALSE(recorder.inCallback);
  const std::int64_t after = recorder.count;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(recorder.count, after);  // nothing runs once stop has returned
  ASSERT_EQ(std::int64_t(recorder.ticks.size()), after);
  expectConsecutiveFromOne(recorder.ticks);
  for (std::size_t i = 0; i < recorder.ticks.size(); ++i) {
    EXPECT_GE(recorder.times[i], origin + ToneTicker::tickOffset(recorder.ticks[i]));
  }
  EXPECT_FALSE(ticker.isTickThread());
}

TEST(ToneTicker, StopFromOutsideWaitsForARunningCallback) {
  ToneTicker ticker;
  Recorder recorder;
  recorder.stallAt = 3;
  recorder.stall = std::chrono::milliseconds(30);
  ticker.start(&Recorder::tick, &recorder);
  ASSERT_TRUE(eventually([&] { return recorder.inCallback.load() && recorder.count == 2; }));
  ticker.stop();
  EXPECT_FALSE(recorder.inCallback);
  EXPECT_EQ(recorder.count, 3);
}

TEST(ToneTicker, StopFromInsideEndsAfterThatTickAndRestartJoinsIt) {
  ToneTicker ticker;
  Recorder first;
  first.ticker = &ticker;
  first.stopAt = 5;
  ticker.start(&Recorder::tick, &first);
  ASSERT_TRUE(eventually([&] { return first.count >= 5; }));
  // Restarting at once joins the ending thread; the new run counts from 1 again.
  Recorder second;
  second.ticker = &ticker;
  second.stopAt = 3;
  ticker.start(&Recorder::tick, &second);
  EXPECT_EQ(first.count, 5);
  expectConsecutiveFromOne(first.ticks);
  ASSERT_TRUE(eventually([&] { return second.count >= 3; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(second.count, 3);
  expectConsecutiveFromOne(second.ticks);
  ticker.stop();  // joins the thread that ended itself; stop again is harmless
  ticker.stop();
}

TEST(ToneTicker, FallingBehindRunsTheMissedTicksAtOnce) {
  ToneTicker ticker;
  Recorder recorder;
  recorder.stallAt = 3;
  recorder.stall = std::chrono::milliseconds(100);  // about 58 ticks
  const Nanoseconds origin = monotonicNs();
  ticker.start(&Recorder::tick, &recorder, origin);
  ASSERT_TRUE(eventually([&] { return recorder.count >= 70; }));
  ticker.stop();
  expectConsecutiveFromOne(recorder.ticks);
  // Ticks 4 to 55 were all due before the stall ended: they run back to back, far faster than
  // their 87 ms of paced ticks (a generous bound for a loaded machine).
  EXPECT_LT(recorder.times[54] - recorder.times[3], 50'000'000);
  for (std::size_t i = 0; i < recorder.ticks.size(); ++i) {
    EXPECT_GE(recorder.times[i], origin + ToneTicker::tickOffset(recorder.ticks[i]));
  }
}

// Quiet ticks are slept through: they run at once with the next tick that is not quiet, at
// that tick's time, and in order; a stop ends a long quiet sleep at once.
TEST(ToneTicker, QuietTicksRunLateTogetherWithTheNextOne) {
  struct Quiet {
    static std::int64_t after(void* self) {
      const auto& r = *static_cast<Recorder*>(self);
      // After tick 1, ticks 2 to 20 are quiet; after tick 21, the next 5000 (8.6 s).
      const std::int64_t last = r.ticks.empty() ? 0 : r.ticks.back();
      return last == 1 ? 19 : last == 21 ? 5000 : 0;
    }
  };
  ToneTicker ticker;
  Recorder recorder;
  const Nanoseconds origin = monotonicNs();
  ticker.start(&Recorder::tick, &recorder, origin, &Quiet::after);
  ASSERT_TRUE(eventually([&] { return recorder.count >= 21; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(recorder.count, 21);  // asleep through the quiet ones
  const Nanoseconds before = monotonicNs();
  ticker.stop();
  EXPECT_LT(monotonicNs() - before, 1'000'000'000);
  EXPECT_EQ(recorder.count, 21);
  expectConsecutiveFromOne(recorder.ticks);
  for (std::size_t i = 1; i < 21; ++i)  // ticks 2 to 21: at tick 21's time, not before
    EXPECT_GE(recorder.times[i], origin + ToneTicker::tickOffset(21));
}

TEST(ToneTicker, CallbackRunsOnTheTickThread) {
  struct Probe {
    ToneTicker* ticker;
    std::atomic<int> onTickThread{0};
    std::atomic<int> calls{0};
    static void tick(void* self, std::int64_t) {
      auto& p = *static_cast<Probe*>(self);
      if (p.ticker->isTickThread()) ++p.onTickThread;
      ++p.calls;
    }
  };
  ToneTicker ticker;
  ToneTicker other;
  Probe probe{&ticker};
  ticker.start(&Probe::tick, &probe);
  ASSERT_TRUE(eventually([&] { return probe.calls >= 3; }));
  EXPECT_FALSE(ticker.isTickThread());
  EXPECT_FALSE(other.isTickThread());
  ticker.stop();
  EXPECT_EQ(probe.onTickThread.load(), probe.calls.load());
}

TEST(ToneTicker, DestructorStopsARunningTicker) {
  Recorder recorder;
  {
    ToneTicker ticker;
    ticker.start(&Recorder::tick, &recorder);
    ASSERT_TRUE(eventually([&] { return recorder.count >= 2; }));
  }
  const std::int64_t after = recorder.count;
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(recorder.count, after);
}

}  // namespace
}  // namespace quillmor
