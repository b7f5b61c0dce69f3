#include "platform/kit/FramePacer.hpp"

#include <algorithm>

namespace quillmor {

std::int64_t FramePacer::nextFrameNs(std::int64_t nowNs, bool changesOwed, bool blinking,
                                     bool shownHidden) const noexcept {
  std::int64_t due = neverNs;
  if (changesOwed) due = started_ ? std::max(nowNs, lastFrameNs_ + frameIntervalNs) : nowNs;
  if (blinking) {
    // A flip the display has not shown yet is owed now.
    const std::int64_t flip = shownHidden == blinkHiddenAt(nowNs) ? nextBlinkFlipNs(nowNs) : nowNs;
    due = std::min(due, flip);
  }
  return due;
}

}  // namespace quillmor
