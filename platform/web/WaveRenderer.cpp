/*
 * Renders the wave block by block, feeding it divisor changes from a fixed-size queue whose
 * positions count in fractions of a sample from the first frame.
 */
#include "platform/web/WaveRenderer.hpp"

#include <algorithm>

namespace quillmor {

bool WaveRenderer::Changes::push(const Change& change) noexcept {
  // The counters run on and only the slot index wraps, so equal counters mean empty and a distance
  // of capacity means full.
  if (tail_ - head_ == capacity) return false;
  slots_[tail_ % capacity] = change;
  ++tail_;
  return true;
}

bool WaveRenderer::Changes::peek(Change& change) const noexcept {
  if (head_ == tail_) return false;
  change = slots_[head_ % capacity];
  return true;
}

WaveRenderer::WaveRenderer(int sampleRate, std::int64_t firstFrame)
    : wave_(sampleRate), firstFrame_(firstFrame) {
  SquareWave::prepare();
}

bool WaveRenderer::change(std::int64_t frame, std::int32_t remainder,
                          std::uint16_t divisor) noexcept {
  const std::int64_t position = (frame - firstFrame_) * SquareWave::unitsPerSample + remainder;
  // A late change is counted but still queued.
  if (position < wave_.nextSample() * SquareWave::unitsPerSample) ++late_;
  return changes_.push(Change{position, divisor});
}

const float* WaveRenderer::render(std::int64_t at, int frames) noexcept {
  // Frames skipped by the caller are rendered and overwritten, at most maxFrames at a time, so the
  // wave reaches at.
  for (std::int64_t behind = at - nextFrame(); behind > 0; behind = at - nextFrame())
    wave_.render(out_.data(), static_cast<int>(std::min<std::int64_t>(behind, maxFrames)),
                 changes_);
  wave_.render(out_.data(), std::clamp(frames, 0, maxFrames), changes_);
  return out_.data();
}

}  // namespace quillmor
