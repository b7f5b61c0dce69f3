#pragma once
#include <cstdint>

#include "platform/CharacterDisplay.hpp"
#include "platform/kit/MonotonicClock.hpp"

namespace quillmor {

// When a display shows its next picture: at once when it has shown none yet, else at most one
// a frame interval (frameIntervalNs), and at every blink flip while blinking cells are on it
// (blinkPhaseNs). The terminal's frames, the window's pictures and the page's are paced by it
// alike. Times are on the monotonic clock. One thread calls it.
class FramePacer {
 public:
  // Whether a picture may be shown now: none has been yet, or a frame interval has passed
  // since the last.
  bool frameAllowed(std::int64_t nowNs) const noexcept {
    return !started_ || nowNs - lastFrameNs_ >= frameIntervalNs;
  }
  // A picture was shown at nowNs.
  void frameShown(std::int64_t nowNs) noexcept {
    started_ = true;
    lastFrameNs_ = nowNs;
  }
  // Whether a picture has been shown yet.
  bool started() const noexcept { return started_; }

  // When the next picture is due if nothing is drawn meanwhile, never before nowNs: for
  // changes not yet shown (changesOwed), a frame interval after the last picture (at once
  // before the first); for blinking cells on the display, the next blink flip, or at once
  // while the display still shows the phase before this one (shownHidden: the phase it shows
  // is the hidden one); otherwise never (neverNs).
  std::int64_t nextFrameNs(std::int64_t nowNs, bool changesOwed, bool blinking,
                           bool shownHidden) const noexcept;

  // When the blink phase after the one at nowNs begins.
  static constexpr std::int64_t nextBlinkFlipNs(std::int64_t nowNs) noexcept {
    return (blinkPhaseAt(nowNs) + 1) * blinkPhaseNs;
  }

 private:
  bool started_ = false;
  std::int64_t lastFrameNs_ = 0;
};

}  // namespace quillmor
