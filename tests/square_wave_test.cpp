#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <initializer_list>
#include <numbers>
#include <utility>
#include <vector>

#include "platform/audio/SquareWave.hpp"
#include "tests/AliasLevel.hpp"

namespace quillmor {
namespace {

constexpr int rate = 48000;
constexpr std::int64_t unit = SquareWave::unitsPerSample;
constexpr double amplitude = SquareWave::defaultAmplitude;
constexpr std::uint16_t showDivisors[] = {7648, 3043, 1706, 1207, 1139, 1075};

double frequencyOf(std::uint16_t divisor) {
  return double{ToneOutput::referenceHz} / divisor;
}
double periodSamples(std::uint16_t divisor) {
  return rate / frequencyOf(divisor);
}

std::vector<float> render(SquareWave& wave, int frames) {
  std::vector<float> out(static_cast<std::size_t>(frames));
  wave.render(out.data(), frames);
  return out;
}

// Times (in samples, interpolated) at which the signal rises through 0 in [from, to).
std::vector<double> risingCrossings(const std::vector<float>& x, std::size_t from, std::size_t to) {
  std::vector<double> at;
  for (std::size_t i = std::max<std::size_t>(from, 1); i < to; ++i) {
    if (x[i - 1] <= 0.0f && x[i] > 0.0f) at.push_back(double(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
  }
  return at;
}

// Frequency in Hz from the rising zero crossings in [from, to).
double measuredFrequency(const std::vector<float>& x, std::size_t from, std::size_t to) {
  const std::vector<double> at = risingCrossings(x, from, to);
  if (at.size() < 2) return 0.0;
  return double(at.size() - 1) / (at.back() - at.front()) * rate;
}

// Where the signal first rises through `level`, interpolated, in samples.
double firstRiseThrough(const std::vector<float>& x, float level) {
  for (std::size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < level && x[i] >= level)
      return double(i - 1) + (level - x[i - 1]) / (x[i] - x[i - 1]);
  }
  return -1.0;
}

TEST(SquareWave, ShowNotesSoundAtTheirFrequencyAlsoAfterAChangeOfPitch) {
  for (const std::uint16_t divisor : showDivisors) {
    SCOPED_TRACE(divisor);
    // Straight from silence, and after another note without a gap.
    for (const std::uint16_t before : {std::uint16_t{18}, std::uint16_t{150}}) {
      SquareWave wave(rate);
      wave.setDivisorAt(10 * unit + 3, before);
      wave.setDivisorAt(4801 * unit + unit / 3, divisor);
      const std::vector<float> x = render(wave, 2 * rate);
      const double hz = measuredFrequency(x, 4801 + 64, x.size());
      EXPECT_NEAR(hz, frequencyOf(divisor), frequencyOf(divisor) * 1e-3) << "after " << before;
    }
  }
}

TEST(SquareWave, HighestNoteKeepsItsFrequency) {
  SquareWave wave(rate);
  wave.setDivisorAt(0, 150);  // 7954.5 Hz, about 6 samples a period
  const std::vector<float> x = render(wave, rate);
  EXPECT_NEAR(measuredFrequency(x, 100, x.size()), frequencyOf(150), frequencyOf(150) * 1e-3);
}

TEST(SquareWave, SteadyToneIsSymmetricAroundZero) {
  for (const std::uint16_t divisor : std::initializer_list<std::uint16_t>{7648, 1706, 1075, 150}) {
    SCOPED_TRACE(divisor);
    SquareWave wave(rate);
    wave.setDivisorAt(0, divisor);
    const std::vector<float> x = render(wave, 2 * rate);
    // A whole number of periods, well after the start.
    const double period = periodSamples(divisor);
    const std::size_t from = 1000;
    const auto length = static_cast<std::size_t>(std::floor(rate / period) * period);
    double sum = 0.0;
    float peak = 0.0f;
    for (std::size_t i = from; i < from + length; ++i) {
      sum += x[i];
      peak = std::max(peak, std::abs(x[i]));
    }
    EXPECT_LT(std::abs(sum / double(length)), 1e-4 * amplitude);
    EXPECT_GT(peak, 0.9f * amplitude);
    EXPECT_LT(
        peak,
        1.3f * amplitude);  // modest: near half the sample rate only the 4/pi fundamental is left
  }
}

TEST(SquareWave, NoteOfWholePeriodsLeavesNoDcIncludingItsEdgesIntoAndOutOfSilence) {
  for (const std::uint16_t divisor : showDivisors) {
    for (const std::int64_t start : {std::int64_t{100} * unit, 100 * unit + unit / 7}) {
      SCOPED_TRACE(divisor);
      SquareWave wave(rate);
      const std::int64_t periodUnits = 2 * std::int64_t{divisor} * rate;
      const std::int64_t cycles = 10;
      wave.setDivisorAt(start, divisor);
      wave.setDivisorAt(start + cycles * periodUnits, ToneOutput::silentDivisor);
      const std::vector<float> x =
          render(wave, 100 + static_cast<int>(cycles * periodUnits / unit) + 200);
      double sum = 0.0;
      for (const float v : x) sum += v;
      const double noteSamples = double(cycles * periodUnits) / double(unit);
      EXPECT_LT(std::abs(sum) / (noteSamples * amplitude), 1e-4);
    }
  }
}

TEST(SquareWave, SilentDivisorsAndClosedOutputAreExactlyZero) {
  struct Case {
    std::uint16_t divisor;
    bool audible;
  };
  // At 48 kHz a divisor must exceed 49.7 for its fundamental to lie below 24 kHz.
  for (const Case c : {Case{0, false}, Case{1, false}, Case{18, false}, Case{49, false},
                       Case{50, true}, Case{150, true}, Case{65535, true}}) {
    SCOPED_TRACE(c.divisor);
    SquareWave wave(rate);
    EXPECT_EQ(wave.isAudible(c.divisor), c.audible);
    wave.setDivisorAt(5 * unit, c.divisor);
    const std::vector<float> x = render(wave, 4800);
    const bool anySound = std::any_of(x.begin(), x.end(), [](float v) { return v != 0.0f; });
    EXPECT_EQ(anySound, c.audible);
  }
  SquareWave untouched(rate);
  const std::vector<float> quiet = render(untouched, 1000);
  EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), [](float v) { return v == 0.0f; }));

  // Once closed, silence is exact after the step out has settled.
  SquareWave wave(rate);
  wave.setDivisorAt(0, 1706);
  wave.setDivisorAt(1000 * unit + unit / 3, ToneOutput::silentDivisor);
  const std::vector<float> x = render(wave, 4800);
  EXPECT_NE(x[999], 0.0f);
  EXPECT_TRUE(std::all_of(x.begin() + 1001 + SquareWave::kernelLength, x.end(),
                          [](float v) { return v == 0.0f; }));
}

TEST(SquareWave, HighNotesDoNotAlias) {
  // A square wave synthesised naively would put the fifth harmonic of N84 (39.8 kHz) back at
  // 8.2 kHz, 14 dB below the fundamental.
  for (const std::uint16_t divisor : std::initializer_list<std::uint16_t>{150, 300, 1075, 7648}) {
    SCOPED_TRACE(divisor);
    SquareWave wave(rate);
    wave.setDivisorAt(0, divisor);
    std::vector<float> x = render(wave, 1000 + (1 << 16));
    x.erase(x.begin(), x.begin() + 1000);
    EXPECT_LT(aliasLevelDb(x, frequencyOf(divisor), rate), -90.0);
  }
}

// Centroid of the sample-to-sample differences of x over [from, to), and their sum.
std::pair<double, double> stepCentroid(const std::vector<float>& x, std::size_t from,
                                       std::size_t to) {
  double moment = 0.0;
  double total = 0.0;
  for (std::size_t i = from; i < to; ++i) {
    const double d = double(x[i]) - double(x[i - 1]);
    moment += double(i) * d;
    total += d;
  }
  return {moment / total, total};
}

TEST(SquareWave, StepsIntoAndOutOfSilenceLandAtTheirFractionalPositions) {
  // A band-limited step is centred kernelDelay samples after its position; the centroid of its
  // sample-to-sample differences lies half a sample later still.
  constexpr int span = SquareWave::kernelLength + 4;
  for (int tenth = 0; tenth < 10; ++tenth) {
    SCOPED_TRACE(tenth);
    SquareWave wave(rate);
    const std::int64_t on = 200 * unit + tenth * unit / 10;
    const std::int64_t off = on + 100 * unit + unit / 3;  // within the first half period
    wave.setDivisorAt(on, 7648);
    wave.setDivisorAt(off, ToneOutput::silentDivisor);
    const std::vector<float> x = render(wave, 500);
    for (const auto& [at, height] : {std::pair{on, amplitude}, std::pair{off, -amplitude}}) {
      const auto first = static_cast<std::size_t>(at / unit) - 1;
      const auto [centroid, total] = stepCentroid(x, first, first + span);
      EXPECT_NEAR(total, height, 1e-6);
      EXPECT_NEAR(centroid, double(at) / double(unit) + SquareWave::kernelDelay + 0.5, 1e-3);
    }
  }
}

TEST(SquareWave, LateOrOutOfOrderChangesApplyAsSoonAsTheyCan) {
  // Given after what it names has been rendered: starts with the next sample.
  SquareWave late(rate);
  render(late, 1000);
  ASSERT_TRUE(late.setDivisorAt(0, 7648));
  const std::vector<float> x = render(late, 400);
  EXPECT_NEAR(firstRiseThrough(x, float(amplitude / 2)), SquareWave::kernelDelay, 1.0);

  // A change given before an earlier position applies at that position: on and off at once
  // cancel exactly.
  SquareWave wave(rate);
  ASSERT_TRUE(wave.setDivisorAt(1000 * unit, 1706));
  ASSERT_TRUE(wave.setDivisorAt(500 * unit, ToneOutput::silentDivisor));
  const std::vector<float> y = render(wave, 3000);
  EXPECT_TRUE(std::all_of(y.begin(), y.end(), [](float v) { return v == 0.0f; }));
}

TEST(SquareWave, PendingChangesAreBoundedAndRenderingMakesRoom) {
  SquareWave wave(rate);
  for (int k = 0; k < SquareWave::pendingCapacity; ++k) {
    ASSERT_TRUE(wave.setDivisorAt(k * 100 * unit, k % 2 == 0 ? 1075 : 18));
  }
  EXPECT_FALSE(wave.hasRoom());
  EXPECT_FALSE(wave.setDivisorAt(SquareWave::pendingCapacity * 100 * unit, 1075));
  render(wave, 150);  // takes the changes at 0 and 100
  EXPECT_TRUE(wave.setDivisorAt(SquareWave::pendingCapacity * 100 * unit, 1075));
  EXPECT_EQ(wave.nextSample(), 150);
}

}  // namespace
}  // namespace quillmor
