#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

#include "platform/audio/SquareWave.hpp"

namespace quillmor {
namespace {

constexpr int rate = 48000;
constexpr int bufferFrames = 240;  // one audio callback
constexpr std::int64_t unit = SquareWave::unitsPerSample;

void perSample(benchmark::State& state) {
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

void fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2.0 * std::numbers::pi / double(len));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> wk = 1.0;
      for (std::size_t k = 0; k < len / 2; ++k, wk *= w) {
        const std::complex<double> u = a[i + k];
        const std::complex<double> v = a[i + k + len / 2] * wk;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// Strongest component that is neither DC nor a harmonic, in dB relative to the fundamental,
// of a steady tone (Blackman-Harris window, 2^16 points).
double aliasLevelDb(std::uint16_t divisor) {
  constexpr std::size_t n = 1 << 16;
  SquareWave wave(rate);
  wave.setDivisorAt(0, divisor);
  std::vector<float> x(1000 + n);
  wave.render(x.data(), int(x.size()));
  std::vector<std::complex<double>> a(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double p = 2.0 * std::numbers::pi * double(i) / double(n - 1);
    const double w =
        0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2 * p) - 0.01168 * std::cos(3 * p);
    a[i] = w * double(x[1000 + i]);
  }
  fft(a);
  const double fundamentalHz = double(ToneOutput::referenceHz) / divisor;
  const double binHz = double(rate) / double(n);
  double fundamental = 0.0;
  double strongest = 0.0;
  for (std::size_t b = 0; b <= n / 2; ++b) {
    const double hz = double(b) * binHz;
    const double harmonic = std::round(hz / fundamentalHz);
    const bool nearHarmonic = std::abs(hz - harmonic * fundamentalHz) < 12 * binHz;
    if (nearHarmonic && harmonic == 1) fundamental = std::max(fundamental, std::abs(a[b]));
    if (!nearHarmonic) strongest = std::max(strongest, std::abs(a[b]));
  }
  return 20.0 * std::log10(strongest / fundamental);
}

}  // namespace
}  // namespace quillmor

int main(int argc, char** argv) {
  std::printf(
      "N84 (divisor 150, 7954.5 Hz) at 48000 Hz: strongest alias %.1f dB below the fundamental\n",
      -quillmor::aliasLevelDb(150));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
