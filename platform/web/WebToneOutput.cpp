/*
 * Numbers the ticks of an opening and gives each a due time on the clock it follows and a position
 * in the wave. Changes go through send(), which keeps positions from running backwards and shifts
 * the rest of the opening when one is late. The caller alternates runDueTicks with a sleep until
 * nextTickDueNs, which also leaves time to notice a stopped audio clock.
 */
#include "platform/web/WebToneOutput.hpp"

#include <algorithm>
#include <cmath>

#include "platform/audio/SquareWave.hpp"

namespace quillmor {

namespace {
constexpr std::int64_t unit = SquareWave::unitsPerSample;
constexpr double nanosecondsPerSecond = 1e9;
}  // namespace

double WebToneOutput::tickFrames() const noexcept {
  return double(tickDivisor) * rate_ / referenceHz;
}

double WebToneOutput::tickDueFrame(std::int64_t tick) const noexcept {
  return openFrame_ + double(tick) * tickFrames();
}

std::int64_t WebToneOutput::tickPosition(std::int64_t tick) const noexcept {
  // A tick is tickDivisor / referenceHz s: 2 x tickDivisor x rate units.
  return originUnits_ + tick * 2 * std::int64_t{tickDivisor} * rate_;
}

std::int64_t WebToneOutput::positionNow() const {
  double ticks = 0;
  if (audio_) {
    ticks = (link_.audioFrame() - openFrame_) / tickFrames();
  } else {
    ticks = double(link_.monotonicNs() - baseNs_) / double(tickOffsetNs(1));
  }
  // Ticks since the opening times the units of one tick: 2.5 ticks in, the result lies 2.5 tick
  // lengths after originUnits_. A clock reading before the opening counts as 0.
  return originUnits_ + std::llround(std::max(ticks, 0.0) * double(tickPosition(1) - originUnits_));
}

void WebToneOutput::openToneOutput() {
  const std::int64_t now = link_.monotonicNs();
  const double frame = link_.audioFrame();
  open_ = true;
  nextTick_ = 1;
  quiet_ = 0;
  inTick_ = false;
  audio_ = frame >= 0;
  // Stays set if the audio clock stops later, so changes are still sent; an opening that began
  // without audio sends none, even if audio starts meanwhile.
  sending_ = audio_;
  baseNs_ = now;
  if (!audio_) return;
  rate_ = link_.sampleRate();
  openFrame_ = frame;
  lastFrame_ = frame;
  lastFrameMovedNs_ = now;
  // At 48000 Hz, 40 ms are 1920 frames: opened at frame 1000.5, tick 0 sounds at frame 2921 unless
  // an earlier change lies later.
  const double latencyFrames = double(latencyNs) * rate_ / nanosecondsPerSecond;
  // Never before a change already sent, so the changes stay in order.
  originUnits_ =
      std::max(static_cast<std::int64_t>(std::ceil(frame + latencyFrames)) * unit, lastPosition_);
}

void WebToneOutput::setToneDivisor(std::uint16_t divisor) {
  if (!open_) return;  // a closed output stays silent
  send(inTick_ ? tickPosition(currentTick_) : positionNow(), divisor);
}

void WebToneOutput::closeToneOutput() {
  if (!open_) return;
  const std::int64_t cut = inTick_ ? tickPosition(currentTick_) : positionNow();
  open_ = false;
  send(cut, silentDivisor);
}

void WebToneOutput::send(std::int64_t position, std::uint16_t divisor) {
  if (!sending_) return;
  if (audio_) {
    // A sample about to pass: this change and every later one of the opening move on together,
    // so the tones after it keep their lengths.
    const double guardFrames = double(guardNs) * rate_ / nanosecondsPerSecond;
    // At 48000 Hz with the audio at frame 5000, the earliest is 5480: a change meant for 5400
    // moves on 80 frames, and originUnits_ with it.
    const std::int64_t earliest =
        static_cast<std::int64_t>(std::ceil(link_.audioFrame() + guardFrames)) * unit;
    if (position < earliest) {
      originUnits_ += earliest - position;
      position = earliest;
      link_.changeDelayed();
    }
  }
  lastPosition_ = std::max(lastPosition_, position);
  link_.sendDivisor(lastPosition_ / unit, static_cast<std::int32_t>(lastPosition_ % unit), divisor);
}

void WebToneOutput::followMonotonicClock(std::int64_t nowNs) noexcept {
  audio_ = false;
  baseNs_ = nowNs - tickOffsetNs(nextTick_);  // the next tick is due now
}

void WebToneOutput::runDueTicks(const bool& woken) {
  if (!open_) return;
  const std::int64_t now = link_.monotonicNs();
  double frame = 0;
  if (audio_) {
    frame = link_.audioFrame();
    if (frame > lastFrame_) {
      lastFrame_ = frame;
      lastFrameMovedNs_ = now;
    } else if (frame < 0 || now - lastFrameMovedNs_ > stallNs) {
      followMonotonicClock(now);
    }
  }
  while (open_ && !woken) {
    const bool due =
        audio_ ? frame >= tickDueFrame(nextTick_) : now >= baseNs_ + tickOffsetNs(nextTick_);
    if (!due) break;
    // Counted before the sink runs, since a sink that reopens the output sets nextTick_ back to 1.
    currentTick_ = nextTick_++;
    inTick_ = true;
    if (sink_ != nullptr) sink_->onToneTick();
    inTick_ = false;
  }
  quiet_ = open_ && sink_ != nullptr ? sink_->quietTicksAhead() : 0;
}

std::int64_t WebToneOutput::nextTickDueNs() const {
  if (!open_) return never;
  // With nextTick_ at 5 and 3 quiet ticks, the sleep aims at tick 8, and 5 to 8 then run together.
  const std::int64_t tick = nextTick_ + quiet_;
  if (!audio_) return baseNs_ + tickOffsetNs(tick) + slackNs;
  const std::int64_t now = link_.monotonicNs();
  const double ahead = (tickDueFrame(tick) - link_.audioFrame()) / rate_;
  const auto due =
      now + static_cast<std::int64_t>(std::max(ahead, 0.0) * nanosecondsPerSecond) + slackNs;
  // Also in time to see that the audio clock has stopped.
  return std::min(due, lastFrameMovedNs_ + stallNs + 1);
}

}  // namespace quillmor
