#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/ToneOutput.hpp"

namespace quillmor {

// Band-limited square-wave synthesis of the tone output: a wave of referenceHz / divisor Hz,
// symmetric around 0, with every step (edges, and the steps into and out of silence) shaped by
// a windowed-sinc step so that high notes do not alias.
//
// Time is counted exactly in units of 1 / unitsPerSample of a sample, so that tone ticks and
// half periods are whole numbers of units and nothing drifts. The steps come out a fixed
// kernelDelay samples after their time.
class SquareWave {
 public:
  static constexpr std::int64_t unitsPerSample = 2 * std::int64_t{ToneOutput::referenceHz};
  static constexpr int kernelLength = 64;  // samples a step takes
  static constexpr int kernelDelay = kernelLength / 2;
  static constexpr int pendingCapacity = 64;
  static constexpr float defaultAmplitude = 0.25f;

  explicit SquareWave(int sampleRate = 48000, float amplitude = defaultAmplitude);
  // Builds the table of step shapes that every wave shares, if not built yet: milliseconds of
  // work that the first render does otherwise.
  static void prepare();

  int sampleRate() const noexcept { return sampleRate_; }
  // Length of one tone tick in units.
  std::int64_t tickUnits() const noexcept {
    return std::int64_t{ToneOutput::tickDivisor} * 2 * sampleRate_;
  }
  // Whether a divisor sounds: its fundamental must lie below half the sample rate, so 0 and
  // the silent divisor 18 are silent.
  bool isAudible(std::uint16_t divisor) const noexcept;

  // From `position` (units) on, the wave has this divisor. Changes apply in the order given; a
  // position before an earlier change, or before what is already rendered, applies as soon as
  // it can. Returns false, changing nothing, when pendingCapacity changes are waiting.
  bool setDivisorAt(std::int64_t position, std::uint16_t divisor) noexcept;
  bool hasRoom() const noexcept { return pendingCount_ < pendingCapacity; }

  // Renders the next `frames` samples.
  void render(float* out, int frames) noexcept;
  // The same, first handing the wave, in order, the changes that `changes` holds for these
  // samples: as many as it has room for; where it has none, it renders up to the first change
  // left over, which makes room. Changes has a value_type with position and divisor, and
  // peek(value_type&) and pop().
  template <class Changes>
  void render(float* out, int frames, Changes& changes) noexcept;
  // Index of the next sample render writes.
  std::int64_t nextSample() const noexcept { return nextSample_; }

 private:
  static constexpr int block = 64;
  struct Change {
    std::int64_t position;
    std::uint16_t divisor;
  };

  void applyChange(std::int64_t at, std::uint16_t divisor, int slot) noexcept;
  void addStep(std::int64_t at, float height, int slot) noexcept;
  void renderBlock(float* out, int frames) noexcept;

  int sampleRate_;
  float amplitude_;

  std::array<Change, pendingCapacity> pending_{};
  std::size_t pendingFirst_ = 0;
  std::size_t pendingCount_ = 0;
  std::int64_t lastPosition_ = 0;  // of the latest change accepted

  std::int64_t nextSample_ = 0;
  std::int64_t halfPeriod_ = 0;  // units; 0 while silent
  std::int64_t nextEdge_ = 0;    // units, while sounding
  float level_ = 0.0f;           // the wave's level after every step so far has settled
  // Unsettled parts of recent steps, by sample from the start of the current block.
  std::array<float, block + kernelLength> residual_{};
};

template <class Changes>
void SquareWave::render(float* out, int frames, Changes& changes) noexcept {
  const std::int64_t first = nextSample_;
  const std::int64_t end = (first + frames) * unitsPerSample;
  int done = 0;
  while (done < frames) {
    typename Changes::value_type change{};
    while (hasRoom() && changes.peek(change) && change.position < end) {
      setDivisorAt(change.position, change.divisor);
      changes.pop();
    }
    int upTo = frames;
    if (changes.peek(change) && change.position < end) {
      const std::int64_t at = change.position / unitsPerSample - first;
      upTo = static_cast<int>(at < done + 1 ? done + 1 : at > frames ? frames : at);
    }
    render(out + done, upTo - done);
    done = upTo;
  }
}

}  // namespace quillmor
