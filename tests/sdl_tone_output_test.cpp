#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "platform/audio/SdlToneOutput.hpp"
#include "platform/kit/MonotonicClock.hpp"
#include "tests/AudioFile.hpp"

namespace quillmor {
namespace {

using namespace audiofile;

constexpr std::uint16_t showDivisors[] = {7648, 3043, 1706, 1207, 1139, 1075};
// Ample room for a tick thread delayed on a loaded machine: lengths stay exact while no change
// reaches the audio side after its sample has been rendered.
constexpr std::int64_t testLatencyNs = 100'000'000;

// Runs the output through SDL's disk audio driver.
class DiskAudio : public ::testing::Test {
 protected:
  static SdlToneOutput::Options options() {
    SdlToneOutput::Options o;
    o.latencyNs = testLatencyNs;
    return o;
  }

  // Waits until the device has rendered `frames`, then closes it and reads what it wrote.
  std::vector<float> finish(std::unique_ptr<SdlToneOutput>& output, std::int64_t frames) {
    EXPECT_TRUE(eventually([&] { return output->renderedFrames() >= frames; }));
    output.reset();
    return file_.read();
  }

  DiskAudioFile file_{"sdl_tone_output_"};
};

// Plays a list of divisors on ticks, as the tone player does: each note for its ticks, then a
// gap, and closes the output at the tick that finds nothing left.
class ScriptedSink final : public ToneTickSink {
 public:
  ScriptedSink(ToneOutput& output, int noteTicks, int gapTicks, std::vector<std::uint16_t> notes)
      : output_(output), noteTicks_(noteTicks), gapTicks_(gapTicks), notes_(std::move(notes)) {}

  void onToneTick() override {
    const int tick = ++ticks_;  // 1, 2, ...
    const int step = noteTicks_ + gapTicks_;
    const int index = (tick - 1) / step;
    const int within = (tick - 1) % step;
    if (index >= int(notes_.size())) {
      if (within == 0) output_.closeToneOutput();
      return;
    }
    if (within == 0) output_.setToneDivisor(notes_[std::size_t(index)]);
    if (within == noteTicks_) output_.setToneDivisor(ToneOutput::silentDivisor);
  }
  int ticks() const { return ticks_; }

 private:
  ToneOutput& output_;
  int noteTicks_;
  int gapTicks_;
  std::vector<std::uint16_t> notes_;
  std::atomic<int> ticks_{0};
};

TEST_F(DiskAudio, ShowNotesSoundAtTheirPitchesForTheirTicks) {
  auto output = std::make_unique<SdlToneOutput>(options());
  ASSERT_TRUE(output->hasAudio());
  constexpr int noteTicks = 30;  // 51.49 ms
  constexpr int gapTicks = 3;    // 5.15 ms
  ScriptedSink sink(*output, noteTicks, gapTicks,
                    {std::begin(showDivisors), std::end(showDivisors)});
  output->setTickSink(&sink);
  output->openToneOutput();
  constexpr int closingTick = 6 * (noteTicks + gapTicks) + 1;
  ASSERT_TRUE(eventually([&] { return sink.ticks() >= closingTick; }));
  const std::int64_t origin = output->originSample();
  const auto end =
      static_cast<std::int64_t>(static_cast<double>(origin) + closingTick * samplesPerTick);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(sink.ticks(), closingTick);  // closed inside its tick: no more ticks
  const std::vector<float> x = finish(output, end + rate / 5);

  const std::vector<Segment> notes = segments(x);
  ASSERT_EQ(notes.size(), 6u);
  // Tick 1 sounds one tick after the origin (the file may lead by whole silent buffers that
  // the device wrote before it was started).
  const double placed = double(origin) + samplesPerTick;
  const double found = onsetOf(x, notes[0]) - SquareWave::kernelDelay;
  EXPECT_NEAR(found - pausedLead(found, placed, SdlToneOutput::Options{}.bufferFrames), placed,
              1.0);
  for (std::size_t k = 0; k < notes.size(); ++k) {
    SCOPED_TRACE(showDivisors[k]);
    const double onset = onsetOf(x, notes[k]);
    const double noteEnd = endOf(notes[k]);
    EXPECT_NEAR((noteEnd - onset) / samplesPerMs, noteTicks * samplesPerTick / samplesPerMs, 1.0);
    if (k + 1 < notes.size()) {
      EXPECT_NEAR((onsetOf(x, notes[k + 1]) - noteEnd) / samplesPerMs,
                  gapTicks * samplesPerTick / samplesPerMs, 1.0);
    }
    const double expected = double(ToneOutput::referenceHz) / showDivisors[k];
    const double margin = 2 * samplesPerMs;
    EXPECT_NEAR(frequencyBetween(x, onset + margin, noteEnd - margin), expected, expected * 1e-3);
  }
  // Silent before the first note and after the close, to the end of the file.
  EXPECT_GT(notes[0].first, 0u);
  EXPECT_GE(x.size() - notes.back().last, std::size_t(rate / 10));
}

TEST_F(DiskAudio, ClosingFromOutsideSilencesAndStopsTheTick) {
  auto output = std::make_unique<SdlToneOutput>(options());
  ASSERT_TRUE(output->hasAudio());
  ScriptedSink sink(*output, 1'000'000, 0, {1706});
  output->setTickSink(&sink);
  output->openToneOutput();
  ASSERT_TRUE(eventually([&] { return sink.ticks() >= 30; }));
  output->closeToneOutput();
  const int ticks = sink.ticks();
  const std::int64_t origin = output->originSample();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(sink.ticks(), ticks);
  const std::vector<float> x = finish(output, origin + ticks * 83 + rate / 2);

  const std::vector<Segment> notes = segments(x);
  ASSERT_EQ(notes.size(), 1u);
  // Cut where the tick time had got to at the close: at least the 29 ticks it had played.
  const double lengthMs = (endOf(notes[0]) - onsetOf(x, notes[0])) / samplesPerMs;
  EXPECT_GE(lengthMs, 29 * samplesPerTick / samplesPerMs - 1.0);
  EXPECT_LT(lengthMs, 1000.0);
  EXPECT_GE(x.size() - notes[0].last, std::size_t(rate / 10));
}

TEST_F(DiskAudio, SilenceNowCutsTheSoundForGood) {
  auto output = std::make_unique<SdlToneOutput>();  // the real configuration
  ASSERT_TRUE(output->hasAudio());
  ScriptedSink sink(*output, 1'000'000, 0, {1075});
  output->setTickSink(&sink);
  output->openToneOutput();
  const auto sounding =
      static_cast<std::int64_t>(static_cast<double>(output->originSample()) + 100 * samplesPerTick);
  ASSERT_TRUE(eventually([&] { return output->renderedFrames() >= sounding; }));
  output->silenceNow();
  const std::int64_t cut = output->renderedFrames();
  output->closeToneOutput();
  output->openToneOutput();  // stays silent
  sink.onToneTick();
  const std::vector<float> x = finish(output, cut + rate / 5);

  ASSERT_GE(x.size(), std::size_t(cut) + rate / 10);
  EXPECT_NE(std::count(x.begin(), x.begin() + cut, 0.0f), cut);
  // A buffer being rendered at the call may still sound; nothing after it does.
  const auto from = std::size_t(cut) + std::size_t(SdlToneOutput::Options{}.bufferFrames);
  EXPECT_EQ(std::count(x.begin() + std::ptrdiff_t(from), x.end(), 0.0f),
            std::ptrdiff_t(x.size() - from));
}

TEST_F(DiskAudio, TheDiskDriverStaysOpenSinceReopeningWouldStartItsFileAgain) {
  auto output = std::make_unique<SdlToneOutput>(options());
  ASSERT_TRUE(output->hasAudio());
  ScriptedSink sink(*output, 1'000'000, 0, {1706});
  output->setTickSink(&sink);
  output->openToneOutput();
  output->closeToneOutput();
  EXPECT_EQ(output->releaseIdleDevice(monotonicNs() + 3'600'000'000'000), SdlToneOutput::never);
  EXPECT_TRUE(output->deviceOpen());
}

// No device until the first tone; while nothing sounds it goes after its linger, so that no
// audio thread runs, and the next tone opens it again, placed a latency after where the
// device then stands.
TEST(SdlToneOutputDevice, OpenedByAToneGivenBackAfterItsLingerAndOpenedAgain) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  SdlToneOutput::Options o;
  o.lingerNs = 100'000'000;
  SdlToneOutput output(o);
  ASSERT_TRUE(output.hasAudio());
  EXPECT_FALSE(output.deviceOpen());
  EXPECT_EQ(output.releaseIdleDevice(monotonicNs()), SdlToneOutput::never);
  ScriptedSink sink(output, 1'000'000, 0, {1706});
  output.setTickSink(&sink);
  output.openToneOutput();
  EXPECT_TRUE(output.deviceOpen());
  // Never while the output is open, however long.
  EXPECT_EQ(output.releaseIdleDevice(monotonicNs() + 3'600'000'000'000), SdlToneOutput::never);
  ASSERT_TRUE(eventually([&] { return sink.ticks() >= 10; }));
  output.closeToneOutput();

  const ToneTicker::Nanoseconds closed = monotonicNs();
  const ToneTicker::Nanoseconds due = output.releaseIdleDevice(closed);
  EXPECT_GT(due, closed);
  EXPECT_LE(due, closed + o.lingerNs);
  EXPECT_TRUE(output.deviceOpen());
  // Once the linger is over (and the silence has been played) it is closed.
  EXPECT_TRUE(
      eventually([&] { return output.releaseIdleDevice(monotonicNs()) == SdlToneOutput::never; }));
  EXPECT_FALSE(output.deviceOpen());

  const std::int64_t framesBefore = output.renderedFrames();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // closed: no samples go by
  EXPECT_EQ(output.renderedFrames(), framesBefore);
  output.openToneOutput();
  EXPECT_TRUE(output.deviceOpen());
  const double latencyFrames = double(o.latencyNs) * o.sampleRate / 1e9;
  EXPECT_NEAR(double(output.originSample() - framesBefore), latencyFrames, o.bufferFrames);
  const int ticks = sink.ticks();
  ASSERT_TRUE(eventually([&] { return sink.ticks() >= ticks + 10; }));
  EXPECT_GT(output.renderedFrames(), framesBefore);
  output.closeToneOutput();
}

TEST(SdlToneOutputWithoutDevice, TickRunsTheSameAndNothingSounds) {
  ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  SdlToneOutput output;
  EXPECT_FALSE(output.hasAudio());
  std::atomic<int> woken{0};
  output.setAfterTick([&] { ++woken; });
  ScriptedSink sink(output, 5, 2, {1706, 1075});
  output.setTickSink(&sink);
  output.openToneOutput();
  const int closingTick = 2 * 7 + 1;
  ASSERT_TRUE(eventually([&] { return sink.ticks() >= closingTick; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(sink.ticks(), closingTick);
  EXPECT_EQ(woken.load(), closingTick);  // after every tick, the closing one included
  // Open again after a close inside the tick: a fresh run of ticks.
  output.openToneOutput();
  ASSERT_TRUE(eventually([&] { return sink.ticks() >= closingTick + 3; }));
  output.closeToneOutput();
}

}  // namespace
}  // namespace quillmor
