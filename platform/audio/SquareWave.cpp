#include "platform/audio/SquareWave.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace quillmor {

namespace {

constexpr int phases = 256;  // table rows per sample of step position
constexpr int taps = SquareWave::kernelLength;

// The band-limited unit step, minus the ideal step, at x = m + j / phases samples after the
// step's time: row j, column m. Row `phases` repeats row 0 shifted by a sample, so that
// interpolation between rows j and j + 1 needs no special case.
struct StepTable {
  std::array<std::array<float, taps>, phases + 1> residual{};
};

double besselI0(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1; k < 64 && term > 1e-17 * sum; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

// Kaiser-windowed lowpass, about 90 dB down from half the sample rate on, so that harmonics
// above it fold back no louder than that; flat up to about 0.41 of the sample rate.
double kernel(double u) {
  constexpr double beta = 9.0;
  constexpr double cutoff = 0.455;  // of the sample rate
  constexpr double half = taps / 2.0;
  const double r = (u - half) / half;
  if (r <= -1.0 || r >= 1.0) return 0.0;
  const double x = 2.0 * cutoff * (u - half);
  const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
  return sinc * besselI0(beta * std::sqrt(1.0 - r * r));
}

StepTable buildStepTable() {
  // Integral of the kernel from 0 to every table point, by Simpson's rule on four
  // subintervals per point.
  constexpr int points = taps * phases;
  std::array<double, points + 1> integral{};
  constexpr double h = 1.0 / phases;
  double sum = 0.0;
  for (int p = 0; p < points; ++p) {
    const double a = p * h;
    double piece = 0.0;
    for (int k = 0; k < 4; ++k) {
      const double x0 = a + k * h / 4;
      const double x1 = x0 + h / 8;
      const double x2 = x0 + h / 4;
      piece += (kernel(x0) + 4 * kernel(x1) + kernel(x2)) * (h / 24);
    }
    sum += piece;
    integral[static_cast<std::size_t>(p) + 1] = sum;
  }
  StepTable table;
  for (std::size_t j = 0; j <= phases; ++j) {
    for (std::size_t m = 0; m < taps; ++m) {
      const std::size_t p = m * phases + j;
      // Normalised so the step settles at exactly 1: no DC is left behind.
      const double step = p >= points ? 1.0 : integral[p] / sum;
      table.residual[j][m] = static_cast<float>(step - 1.0);
    }
  }
  return table;
}

const StepTable& stepTable() {
  static const StepTable table = buildStepTable();
  return table;
}

}  // namespace

SquareWave::SquareWave(int sampleRate, float amplitude)
    : sampleRate_(sampleRate), amplitude_(amplitude) {}

void SquareWave::prepare() {
  stepTable();
}

bool SquareWave::isAudible(std::uint16_t divisor) const noexcept {
  // referenceHz / divisor < sampleRate / 2, in whole numbers
  return divisor != 0 && std::int64_t{divisor} * sampleRate_ > unitsPerSample;
}

bool SquareWave::setDivisorAt(std::int64_t position, std::uint16_t divisor) noexcept {
  if (!hasRoom()) return false;
  lastPosition_ = std::max(lastPosition_, position);
  pending_[(pendingFirst_ + pendingCount_) % pendingCapacity] = Change{lastPosition_, divisor};
  ++pendingCount_;
  return true;
}

void SquareWave::render(float* out, int frames) noexcept {
  while (frames > 0) {
    const int n = std::min(frames, block);
    renderBlock(out, n);
    out += n;
    frames -= n;
  }
}

void SquareWave::renderBlock(float* out, int frames) noexcept {
  constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();
  for (int s = 0; s < frames; ++s) {
    // Sample i takes in every step in the time span ((i - 1), i] samples.
    const std::int64_t i = nextSample_ + s;
    const std::int64_t end = i * unitsPerSample;
    const std::int64_t begin = end - unitsPerSample;
    for (;;) {
      const std::int64_t edge = halfPeriod_ != 0 ? nextEdge_ : never;
      const std::int64_t change =
          pendingCount_ != 0 ? std::max(pending_[pendingFirst_].position, begin + 1) : never;
      if (std::min(edge, change) > end) break;
      if (change <= edge) {
        const std::uint16_t divisor = pending_[pendingFirst_].divisor;
        pendingFirst_ = (pendingFirst_ + 1) % pendingCapacity;
        --pendingCount_;
        applyChange(change, divisor, s);
      } else {
        addStep(edge, -2.0f * level_, s);
        level_ = -level_;
        nextEdge_ += halfPeriod_;
      }
    }
    out[s] = level_ + residual_[static_cast<std::size_t>(s)];
  }
  nextSample_ += frames;
  std::memmove(residual_.data(), residual_.data() + frames, kernelLength * sizeof(float));
  std::fill(residual_.begin() + kernelLength, residual_.end(), 0.0f);
}

void SquareWave::applyChange(std::int64_t at, std::uint16_t divisor, int slot) noexcept {
  const bool audible = isAudible(divisor);
  const std::int64_t half = audible ? std::int64_t{divisor} * sampleRate_ : 0;
  if (halfPeriod_ != 0 && audible) {
    // A new pitch keeps the phase: the half period under way finishes in proportion.
    const double remaining = static_cast<double>(nextEdge_ - at) / static_cast<double>(halfPeriod_);
    nextEdge_ = at + std::llround(remaining * static_cast<double>(half));
    halfPeriod_ = half;
  } else if (audible) {
    addStep(at, amplitude_, slot);
    level_ = amplitude_;
    halfPeriod_ = half;
    nextEdge_ = at + half;
  } else if (halfPeriod_ != 0) {
    addStep(at, -level_, slot);
    level_ = 0.0f;
    halfPeriod_ = 0;
  }
}

void SquareWave::addStep(std::int64_t at, float height, int slot) noexcept {
  // How far the step lies before the sample of `slot`, in [0, 1) samples.
  const std::int64_t sampleTime = (nextSample_ + slot) * unitsPerSample;
  const double before = static_cast<double>(sampleTime - at) / static_cast<double>(unitsPerSample);
  const double row = before * phases;
  const int j = std::min(static_cast<int>(row), phases - 1);
  const float f = static_cast<float>(row - j);
  const auto& a = stepTable().residual[static_cast<std::size_t>(j)];
  const auto& b = stepTable().residual[static_cast<std::size_t>(j) + 1];
  std::array<float, kernelLength> shaped;  // local, so the loops below vectorise
  for (std::size_t m = 0; m < kernelLength; ++m) shaped[m] = height * (a[m] + f * (b[m] - a[m]));
  float* r = residual_.data() + slot;
  for (std::size_t m = 0; m < kernelLength; ++m) r[m] += shaped[m];
}

}  // namespace quillmor
