#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdl/SdlToneOutput.hpp"

namespace quillmor {
namespace {

constexpr int rate = 48000;
constexpr double samplesPerTick = 2048.0 * rate / ToneOutput::referenceHz;  // 82.39
constexpr double samplesPerMs = rate / 1000.0;
constexpr float amplitude = SquareWave::defaultAmplitude;
constexpr std::uint16_t showDivisors[] = {7648, 3043, 1706, 1207, 1139, 1075};
// Ample room for a tick thread delayed on a loaded machine: lengths stay exact while no change
// reaches the audio side after its sample has been rendered.
constexpr std::int64_t testLatencyNs = 100'000'000;

template <class Condition>
bool eventually(Condition done) {
  for (int i = 0; i < 20'000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// Runs the output through SDL's disk audio driver, which writes every rendered sample to a
// file at the pace of a real device.
class DiskAudio : public ::testing::Test {
 protected:
  DiskAudio()
      : path_(::testing::TempDir() + "sdl_tone_output_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".f32") {
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
  }
  ~DiskAudio() override { std::remove(path_.c_str()); }

  static SdlToneOutput::Options options() {
    SdlToneOutput::Options o;
    o.latencyNs = testLatencyNs;
    return o;
  }

  // Waits until the device has rendered `frames`, then closes it and reads what it wrote.
  std::vector<float> finish(std::unique_ptr<SdlToneOutput>& output, std::int64_t frames) {
    EXPECT_TRUE(eventually([&] { return output->renderedFrames() >= frames; }));
    output.reset();
    std::ifstream in(path_, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
  }

  std::string path_;
};

// A stretch of sound between exact silences.
struct Segment {
  std::size_t first;  // first non-zero sample
  std::size_t last;   // last non-zero sample
};

std::vector<Segment> segments(const std::vector<float>& x) {
  constexpr std::size_t separator = 32;  // zeros that end a segment
  std::vector<Segment> found;
  std::size_t zeros = separator;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i] == 0.0f) {
      ++zeros;
      continue;
    }
    if (zeros >= separator) found.push_back({i, i});
    found.back().last = i;
    zeros = 0;
  }
  return found;
}

// Where a note's first step (up from silence) has its centre, in samples.
double onsetOf(const std::vector<float>& x, const Segment& s) {
  for (std::size_t i = s.first + 1; i <= s.last; ++i) {
    if (x[i - 1] < amplitude / 2 && x[i] >= amplitude / 2) {
      return double(i - 1) + (amplitude / 2 - x[i - 1]) / (x[i] - x[i - 1]);
    }
  }
  return -1.0;
}

// Where a note's last step (into silence) lies: its settling ends a kernel length later.
double endOf(const Segment& s) {
  return double(s.last) + 1.0 - SquareWave::kernelLength + SquareWave::kernelDelay;
}

double frequencyBetween(const std::vector<float>& x, double from, double to) {
  std::vector<double> at;
  for (auto i = static_cast<std::size_t>(from) + 1; i < static_cast<std::size_t>(to); ++i) {
    if (x[i - 1] <= 0.0f && x[i] > 0.0f) at.push_back(double(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
  }
  if (at.size() < 2) return 0.0;
  return double(at.size() - 1) / (at.back() - at.front()) * rate;
}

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
  const auto end = static_cast<std::int64_t>(origin + closingTick * samplesPerTick);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(sink.ticks(), closingTick);  // closed inside its tick: no more ticks
  const std::vector<float> x = finish(output, end + rate / 5);

  const std::vector<Segment> notes = segments(x);
  ASSERT_EQ(notes.size(), 6u);
  // Tick 1 sounds one tick after the origin.
  EXPECT_NEAR(onsetOf(x, notes[0]) - SquareWave::kernelDelay, double(origin) + samplesPerTick, 1.0);
  for (std::size_t k = 0; k < notes.size(); ++k) {
    SCOPED_TRACE(showDivisors[k]);
    const double onset = onsetOf(x, notes[k]);
    const double end = endOf(notes[k]);
    EXPECT_NEAR((end - onset) / samplesPerMs, noteTicks * samplesPerTick / samplesPerMs, 1.0);
    if (k + 1 < notes.size()) {
      EXPECT_NEAR((onsetOf(x, notes[k + 1]) - end) / samplesPerMs,
                  gapTicks * samplesPerTick / samplesPerMs, 1.0);
    }
    const double expected = double(ToneOutput::referenceHz) / showDivisors[k];
    const double margin = 2 * samplesPerMs;
    EXPECT_NEAR(frequencyBetween(x, onset + margin, end - margin), expected, expected * 1e-3);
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
  const auto sounding = static_cast<std::int64_t>(output->originSample() + 100 * samplesPerTick);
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
