#pragma once
// Spectrum measurements of rendered sound, shared by the tests and the benchmarks.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

namespace quillmor {

// In-place radix-2 FFT; the size must be a power of two.
inline void fft(std::vector<std::complex<double>>& a) {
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

// The strongest component of a steady tone that is neither a harmonic of its fundamental nor
// DC, in dB relative to the fundamental (Blackman-Harris window, 2^16 points).
inline double aliasLevelDb(const std::vector<float>& x, double fundamentalHz, int sampleRate) {
  constexpr std::size_t n = 1 << 16;
  std::vector<std::complex<double>> a(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double p = 2.0 * std::numbers::pi * double(i) / double(n - 1);
    const double w =
        0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2 * p) - 0.01168 * std::cos(3 * p);
    a[i] = w * double(x[i]);
  }
  fft(a);
  const double binHz = double(sampleRate) / double(n);
  constexpr double guardBins = 12;
  double fundamental = 0.0;
  double strongest = 0.0;
  for (std::size_t b = 0; b <= n / 2; ++b) {
    const double hz = double(b) * binHz;
    const double magnitude = std::abs(a[b]);
    const double harmonic = std::round(hz / fundamentalHz);
    const bool nearHarmonic = std::abs(hz - harmonic * fundamentalHz) < guardBins * binHz;
    if (nearHarmonic && harmonic == 1) fundamental = std::max(fundamental, magnitude);
    if (!nearHarmonic) strongest = std::max(strongest, magnitude);
  }
  return 20.0 * std::log10(strongest / fundamental);
}

}  // namespace quillmor
