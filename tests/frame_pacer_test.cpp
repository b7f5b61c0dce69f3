// The pacer every display shares: a picture at once at first, then at most one a frame
// interval, and every blink flip while blinking cells are shown.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "platform/kit/FramePacer.hpp"

namespace quillmor {
namespace {

constexpr std::int64_t frame = frameIntervalNs;
constexpr std::int64_t phase = blinkPhaseNs;
constexpr std::int64_t ms = 1'000'000;

TEST(FramePacer, OnePictureAFrameIntervalAfterAPictureAtOnce) {
  FramePacer pacer;
  EXPECT_FALSE(pacer.started());
  EXPECT_TRUE(pacer.frameAllowed(0));
  EXPECT_TRUE(pacer.frameAllowed(-5 * frame));
  pacer.frameShown(10 * frame);
  EXPECT_TRUE(pacer.started());
  EXPECT_FALSE(pacer.frameAllowed(10 * frame));
  EXPECT_FALSE(pacer.frameAllowed(11 * frame - 1));
  EXPECT_TRUE(pacer.frameAllowed(11 * frame));
}

TEST(FramePacer, TheNextBlinkFlipIsTheStartOfTheNextPhase) {
  EXPECT_EQ(FramePacer::nextBlinkFlipNs(0), phase);
  EXPECT_EQ(FramePacer::nextBlinkFlipNs(phase - 1), phase);
  EXPECT_EQ(FramePacer::nextBlinkFlipNs(phase), 2 * phase);
  EXPECT_EQ(FramePacer::nextBlinkFlipNs(-1), 0);
  EXPECT_EQ(FramePacer::nextBlinkFlipNs(-phase), 0);
}

struct DueCase {
  const char* what;
  std::optional<std::int64_t> lastFrame;  // none: no picture shown yet
  std::int64_t now;
  bool changesOwed;
  bool blinking;
  bool shownHidden;
  std::int64_t due;
};

TEST(FramePacer, TheNextPictureIsDueAtTheFirstOfTheOwedFrameAndTheBlinkFlip) {
  // 40 phases in: an even phase, so blinking cells show; the next flip at 41 phases.
  constexpr std::int64_t t = 40 * phase;
  const DueCase cases[] = {
      {"nothing owed, nothing blinking", t - 5 * ms, t, false, false, false, neverNs},
      {"nothing shown yet, nothing owed", std::nullopt, t, false, false, false, neverNs},
      {"the first picture: at once", std::nullopt, t, true, false, false, t},
      {"changes within the frame interval", t - 5 * ms, t, true, false, false, t - 5 * ms + frame},
      {"changes after a quiet time: at once", t - 10 * frame, t, true, false, false, t},
      {"changes at the very end of the interval", t - frame, t, true, false, false, t},
      {"blinking, this phase shown: the next flip", t - 5 * ms, t + 3 * ms, false, true, false,
       41 * phase},
      {"blinking, the phase before shown: at once", t - 5 * ms, t + 3 * ms, false, true, true,
       t + 3 * ms},
      {"blinking in the hidden phase, shown", t - 5 * ms, t + phase + 1, false, true, true,
       42 * phase},
      {"changes owed before the flip", t - 5 * ms, t, true, true, false, t - 5 * ms + frame},
      {"the flip before the owed frame", 41 * phase - 10 * ms, 41 * phase - 2 * ms, true, true,
       false, 41 * phase},
  };
  for (const DueCase& c : cases) {
    SCOPED_TRACE(c.what);
    FramePacer pacer;
    if (c.lastFrame) pacer.frameShown(*c.lastFrame);
    EXPECT_EQ(pacer.nextFrameNs(c.now, c.changesOwed, c.blinking, c.shownHidden), c.due);
  }
}

}  // namespace
}  // namespace quillmor
