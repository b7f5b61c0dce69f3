#pragma once
#include <array>
#include <cstdint>

#include "platform/audio/SquareWave.hpp"

namespace quillmor {

// The page's square wave where the audio is rendered (an audio worklet, or the page itself
// where worklets are missing): the changes the tone output sends, each at its frame of the
// audio context, and the samples, block by block, on the context's clock.
//
// One thread calls everything; nothing allocates.
class WaveRenderer {
 public:
  static constexpr int maxFrames = 1024;          // samples in one render
  static constexpr std::uint32_t capacity = 256;  // changes waiting

  // firstFrame: the context frame of the first sample.
  WaveRenderer(int sampleRate, std::int64_t firstFrame);

  // From `frame` plus `remainder` / SquareWave::unitsPerSample on, the wave has the divisor.
  // A change for a sample already rendered comes late: it applies at once, and is counted.
  // Returns false, dropping it, when `capacity` changes wait.
  bool change(std::int64_t frame, std::int32_t remainder, std::uint16_t divisor) noexcept;
  // The `frames` samples (at most maxFrames) from context frame `at` on. Samples that the
  // renderer was not asked for since its last render (the audio fell behind) are rendered and
  // dropped first, so that the wave keeps to the context's clock.
  const float* render(std::int64_t at, int frames) noexcept;

  std::uint32_t lateChanges() const noexcept { return late_; }
  std::int64_t nextFrame() const noexcept { return firstFrame_ + wave_.nextSample(); }

 private:
  struct Change {
    std::int64_t position;  // SquareWave units from the first sample
    std::uint16_t divisor;
  };
  class Changes {
   public:
    using value_type = Change;
    bool push(const Change& change) noexcept;
    bool peek(Change& change) const noexcept;
    void pop() noexcept { ++head_; }

   private:
    std::array<Change, capacity> slots_{};
    std::uint32_t head_ = 0;
    std::uint32_t tail_ = 0;
  };

  SquareWave wave_;
  std::int64_t firstFrame_;
  Changes changes_;
  std::uint32_t late_ = 0;
  std::array<float, maxFrames> out_{};
};

}  // namespace quillmor
