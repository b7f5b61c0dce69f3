// The page's tone output against a page whose clocks the test turns: the tick follows the
// audio clock, each divisor change is sent for its tick's own sample, and without audio (or
// while the audio clock stands still) the tick follows the monotonic clock.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "platform/audio/SquareWave.hpp"
#include "platform/web/WebToneOutput.hpp"

namespace quillmor {
namespace {

constexpr std::int64_t unit = SquareWave::unitsPerSample;
constexpr int rate = 48000;
constexpr std::int64_t tickUnits = 2 * 2048 * rate;     // one tick in SquareWave units
constexpr double tickFrames = 2048.0 * rate / 1193180;  // 82.39 frames
constexpr std::int64_t latencyFrames = WebToneOutput::latencyNs * rate / 1'000'000'000;

struct Sent {
  std::int64_t position;  // SquareWave units
  std::uint16_t divisor;
  friend bool operator==(const Sent&, const Sent&) = default;
};

struct Page final : AudioLink {
  std::int64_t now = 1'000'000'000;
  double frame = -1;  // no audio
  std::vector<Sent> sent;
  int delayed = 0;
  std::int64_t monotonicNs() override { return now; }
  void changeDelayed() override { ++delayed; }
  double audioFrame() override { return frame; }
  int sampleRate() override { return rate; }
  void sendDivisor(std::int64_t at, std::int32_t remainder, std::uint16_t divisor) override {
    sent.push_back({at * unit + remainder, divisor});
  }
};

// Counts its ticks and does at each what the test asks.
struct Sink final : ToneTickSink {
  int ticks = 0;
  std::int64_t quiet = 0;
  std::function<void(int)> atTick;
  void onToneTick() override {
    ++ticks;
    if (atTick) atTick(ticks);
  }
  std::int64_t quietTicksAhead() const noexcept override { return quiet; }
};

struct Output {
  Page page;
  Sink sink;
  WebToneOutput output{page};
  bool woken = false;
  Output() { output.setTickSink(&sink); }
  void run() { output.runDueTicks(woken); }
};

TEST(WebToneOutput, TicksFollowTheAudioClock) {
  Output o;
  o.page.frame = 1000;
  o.output.openToneOutput();
  EXPECT_TRUE(o.output.followsAudioClock());
  o.page.now += 1'000'000'000;  // the monotonic clock alone runs no tick
  o.page.frame = 1000 + tickFrames - 0.5;
  o.run();
  EXPECT_EQ(o.sink.ticks, 0);
  o.page.frame = 1000 + tickFrames;
  o.run();
  EXPECT_EQ(o.sink.ticks, 1);
  o.page.frame = 1000 + 10 * tickFrames;  // late: the ticks due run at once
  o.run();
  EXPECT_EQ(o.sink.ticks, 10);
}

TEST(WebToneOutput, EachChangeSoundsAtItsTicksSampleALatencyAfterTheOpening) {
  Output o;
  o.page.frame = 1000.25;
  o.output.openToneOutput();
  o.output.setToneDivisor(1706);  // outside a tick: at tick 0
  o.sink.atTick = [&](int tick) {
    o.output.setToneDivisor(static_cast<std::uint16_t>(1000 + tick));
  };
  o.page.frame = 1000.25 + 5 * tickFrames + 40;  // run late, by most of a tick
  o.run();
  const std::int64_t origin = (1001 + latencyFrames) * unit;
  std::vector<Sent> want{{origin, 1706}};
  for (int tick = 1; tick <= 5; ++tick)
    want.push_back({origin + tick * tickUnits, static_cast<std::uint16_t>(1000 + tick)});
  EXPECT_EQ(o.page.sent, want);
}

TEST(WebToneOutput, AStallLongerThanTheLatencyMovesTheRestOnTogether) {
  Output o;
  o.page.frame = 0;
  o.output.openToneOutput();
  o.sink.atTick = [&](int tick) {
    o.output.setToneDivisor(static_cast<std::uint16_t>(1000 + tick));
  };
  o.page.frame = 2 * tickFrames;
  o.run();  // on time
  EXPECT_EQ(o.page.delayed, 0);
  // The page stalls until the audio clock has passed the samples of ticks 3 to 26: tick 3
  // sounds a guard after the audio clock, and each later tick one tick after the one before.
  const double stalled = 30 * tickFrames + 0.5;
  o.page.frame = stalled;
  o.run();
  ASSERT_EQ(o.page.sent.size(), 30u);
  const double guardFrames = double(WebToneOutput::guardNs) * rate / 1e9;
  EXPECT_EQ(o.page.sent[2],
            (Sent{static_cast<std::int64_t>(std::ceil(stalled + guardFrames)) * unit, 1003}));
  EXPECT_GT(o.page.sent[2].position - o.page.sent[1].position, tickUnits);  // tick 2 sounds on
  for (std::size_t n = 3; n < o.page.sent.size(); ++n)
    EXPECT_EQ(o.page.sent[n].position - o.page.sent[n - 1].position, tickUnits) << n;
  EXPECT_EQ(o.page.delayed, 1);
  o.page.frame = 31 * tickFrames + 0.5;  // and on, on time again
  o.run();
  EXPECT_EQ(o.page.sent.back().position - o.page.sent[29].position, tickUnits);
  EXPECT_EQ(o.page.delayed, 1);
}

TEST(WebToneOutput, ClosingInsideATickCutsAtItsSample) {
  Output o;
  o.page.frame = 0;
  o.output.openToneOutput();
  o.sink.atTick = [&](int tick) {
    if (tick == 1) o.output.setToneDivisor(1331);
    if (tick == 3) o.output.closeToneOutput();
  };
  o.page.frame = 10 * tickFrames;
  o.run();
  EXPECT_EQ(o.sink.ticks, 3);
  EXPECT_FALSE(o.output.isOpen());
  const std::int64_t origin = latencyFrames * unit;
  EXPECT_EQ(o.page.sent, (std::vector<Sent>{{origin + tickUnits, 1331},
                                            {origin + 3 * tickUnits, ToneOutput::silentDivisor}}));
  EXPECT_EQ(o.output.nextTickDueNs(), WebToneOutput::never);
  o.output.setToneDivisor(1000);  // closed: silent
  EXPECT_EQ(o.page.sent.size(), 2u);
}

TEST(WebToneOutput, AReopeningNeverSendsBeforeWhatWasSent) {
  Output o;
  o.page.frame = 0;
  o.output.openToneOutput();
  o.page.frame = 5 * tickFrames;
  o.run();
  o.output.setToneDivisor(2000);
  o.output.closeToneOutput();
  o.page.frame -= 100;  // a clock read that lags: the order still holds
  o.output.openToneOutput();
  o.output.setToneDivisor(3000);
  ASSERT_EQ(o.page.sent.size(), 3u);
  EXPECT_LE(o.page.sent[1].position, o.page.sent[2].position);
}

TEST(WebToneOutput, WithoutAudioTheMonotonicClockRunsTheTicksAndNothingIsSent) {
  Output o;
  const std::int64_t opened = o.page.now;
  o.output.openToneOutput();
  EXPECT_FALSE(o.output.followsAudioClock());
  EXPECT_EQ(o.output.nextTickDueNs(),
            opened + ToneOutput::tickOffsetNs(1) + WebToneOutput::slackNs);
  o.page.now = opened + ToneOutput::tickOffsetNs(7);
  o.output.setToneDivisor(1706);
  o.run();
  EXPECT_EQ(o.sink.ticks, 7);
  EXPECT_TRUE(o.page.sent.empty());
}

TEST(WebToneOutput, AnAudioClockThatStandsStillGivesWayToTheMonotonicClock) {
  Output o;
  o.page.frame = 500;
  o.output.openToneOutput();
  // In time to see the standstill, though no tick is due by the audio clock.
  EXPECT_LE(o.output.nextTickDueNs(), o.page.now + WebToneOutput::stallNs + 1);
  o.page.now += WebToneOutput::stallNs + 1;
  o.run();
  EXPECT_FALSE(o.output.followsAudioClock());
  EXPECT_EQ(o.sink.ticks, 1);  // the next tick at once, the rest by the monotonic clock
  o.page.now += ToneOutput::tickOffsetNs(2);
  o.run();
  EXPECT_EQ(o.sink.ticks, 3);
}

TEST(WebToneOutput, QuietTicksAreSleptThrough) {
  Output o;
  const std::int64_t opened = o.page.now;
  o.output.openToneOutput();
  o.sink.quiet = 10;
  o.page.now = opened + ToneOutput::tickOffsetNs(1);
  o.run();
  EXPECT_EQ(o.output.nextTickDueNs(),
            opened + ToneOutput::tickOffsetNs(12) + WebToneOutput::slackNs);
  // By the audio clock too: the due time is that of the tick after the quiet ones.
  Output a;
  a.page.frame = 0;
  a.output.openToneOutput();
  a.sink.quiet = 200;  // 0.34 s: the standstill check comes first
  a.page.frame = tickFrames;
  a.run();
  EXPECT_EQ(a.output.nextTickDueNs(), a.page.now + WebToneOutput::stallNs + 1);
  a.sink.quiet = 2;
  a.run();
  EXPECT_NEAR(static_cast<double>(a.output.nextTickDueNs() - a.page.now),
              3 * tickFrames / rate * 1e9 + WebToneOutput::slackNs, 1.0);
}

TEST(WebToneOutput, ARunOfLateTicksStopsAtTheTickThatWokeTheShow) {
  Output o;
  o.page.frame = 0;
  o.output.openToneOutput();
  o.sink.atTick = [&](int tick) { o.woken = tick == 2; };
  o.page.frame = 10 * tickFrames;
  o.run();
  EXPECT_EQ(o.sink.ticks, 2);
  o.woken = false;  // the show has reacted: the rest run
  o.run();
  EXPECT_EQ(o.sink.ticks, 10);
}

}  // namespace
}  // namespace quillmor
