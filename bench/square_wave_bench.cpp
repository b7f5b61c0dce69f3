/*
 * Times how long a square wave generator takes to fill one audio buffer, when silent, on a held
 * note and through a changing melody, and reports the time per sample. Each benchmark keeps one
 * generator across its iterations, so the wave runs on from buffer to buffer. Before any timing,
 * the program renders a steady high tone and prints how far its strongest alias lies below the
 * fundamental.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

#include "platform/audio/SquareWave.hpp"
#include "tests/AliasLevel.hpp"

namespace quillmor {
namespace {

constexpr int rate = 48000;
constexpr int bufferFrames = 240;  // one audio callback
constexpr std::int64_t unit = SquareWave::unitsPerSample;

void perSample(benchmark::State& state) {
  // The rate divides samples by elapsed time and the inversion makes it seconds per sample; 1000
  // iterations count as 240,000 samples.
  state.counters["per_sample"] =
      benchmark::Counter(double(state.iterations()) * bufferFrames,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RenderSilence(benchmark::State& state) {
  SquareWave wave(rate);
  std::vector<float> out(bufferFrames);
  for (auto _ : state) {
    wave.render(out.data(), bufferFrames);
    benchmark::DoNotOptimize(out.data());
  }
  perSample(state);
}
BENCHMARK(BM_RenderSilence);

void BM_RenderSteadyNote(benchmark::State& state) {
  SquareWave wave(rate);
  wave.setDivisorAt(0, static_cast<std::uint16_t>(state.range(0)));
  std::vector<float> out(bufferFrames);
  for (auto _ : state) {
    wave.render(out.data(), bufferFrames);
    benchmark::DoNotOptimize(out.data());
  }
  perSample(state);
}
// A smaller divisor is a higher pitch: in one 5 ms buffer, 7648 completes under one cycle and 150
// about 40.
BENCHMARK(BM_RenderSteadyNote)->Arg(7648)->Arg(1075)->Arg(150);

// The show's pattern: a note of 30 ticks and a gap of 3, through its six pitches.
void BM_RenderShowNotes(benchmark::State& state) {
  constexpr std::uint16_t divisors[] = {7648, 3043, 1706, 1207, 1139, 1075};
  SquareWave wave(rate);
  std::vector<float> out(bufferFrames);
  std::int64_t tick = 1;
  int note = 0;
  for (auto _ : state) {
    const std::int64_t end = (wave.nextSample() + bufferFrames) * unit;
    // Notes start at ticks 1, 34, 67 and so on. One starting before the buffer's end is queued
    // with its silence, which may fall in a later buffer.
    while (tick * wave.tickUnits() < end) {
      wave.setDivisorAt(tick * wave.tickUnits(), divisors[note % 6]);
      wave.setDivisorAt((tick + 30) * wave.tickUnits(), ToneOutput::silentDivisor);
      tick += 33;
      ++note;
    }
    wave.render(out.data(), bufferFrames);
    benchmark::DoNotOptimize(out.data());
  }
  perSample(state);
}
BENCHMARK(BM_RenderShowNotes);

// Strongest component that is neither DC nor a harmonic, in dB relative to the fundamental,
// of a steady tone (Blackman-Harris window, 2^16 points).
double steadyToneAliasDb(std::uint16_t divisor) {
  constexpr std::size_t n = 1 << 16;
  SquareWave wave(rate);
  wave.setDivisorAt(0, divisor);
  // The extra 1000 samples are dropped below, leaving exactly n for the analysis.
  std::vector<float> x(1000 + n);
  wave.render(x.data(), int(x.size()));
  x.erase(x.begin(), x.begin() + 1000);  // past the start of the note
  return aliasLevelDb(x, double(ToneOutput::referenceHz) / divisor, rate);
}

}  // namespace
}  // namespace quillmor

int main(int argc, char** argv) {
  std::printf(
      "N84 (divisor 150, 7954.5 Hz) at 48000 Hz: strongest alias %.1f dB below the fundamental\n",
      -quillmor::steadyToneAliasDb(150));
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows, so an argument still left ends the run with status
  // 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
