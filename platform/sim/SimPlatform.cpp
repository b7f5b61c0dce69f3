/*
 * Plays a run on one thread in virtual time: keys and tone ticks happen only inside a call into
 * the machine. sleepUntilDue and drawCell move now_ on and then call runDue, which hands due keys
 * to router_ and due ticks to sink_ in time order. Delivered keys stay in keys_ until reset, with
 * nextKey_ marking where the pending ones begin. Output calls leave records to be read back.
 */
#include "platform/sim/SimPlatform.hpp"

#include <algorithm>

namespace quillmor {

SimPlatform::SimPlatform() : SimPlatform(Options{}) {}

SimPlatform::SimPlatform(Options options)
    : options_(std::move(options)), router_(options_.hasF11F12) {
  cells_.fill(options_.startCell);
  reset();
}

void SimPlatform::reset() {
  now_ = 0;
  // Must come before draws_ is zeroed below, since a nonzero count is what shows that the grid
  // needs refilling.
  if (draws_ != 0) cells_.fill(options_.startCell);  // only drawCell changes them
  border_ = 0;
  borderChanges_ = 0;
  bordersShown_.fill(false);
  cursorVisible_ = true;
  cursor_ = options_.startCursor;
  toldCursor_.reset();
  waitingDelivered_ = false;
  breakChecking_ = true;
  paletteSet_ = false;
  keys_.clear();
  nextKey_ = 0;
  keyOrder_ = 0;
  for (PendingKey key; router_.takeKey(key);) {
  }
  toneOpen_ = false;
  toneEvents_.clear();
  stdout_.clear();
  afterEnd_.clear();
  stdinPos_ = 0;
  bells_ = 0;
  bellEndsAt_ = 0;
  draws_ = 0;
  waits_ = 0;
}

void SimPlatform::scheduleKey(Nanoseconds at, const KeyEvent& event) {
  Scheduled entry{at, keyOrder_++, event};
  // The search skips delivered entries: a key scheduled for a past moment lands at nextKey_ or
  // later, so it is still delivered and no delivered one shifts back into the pending part.
  auto pos = std::upper_bound(keys_.begin() + static_cast<std::ptrdiff_t>(nextKey_), keys_.end(),
                              entry, [](const Scheduled& a, const Scheduled& b) {
                                return a.at < b.at || (a.at == b.at && a.order < b.order);
                              });
  keys_.insert(pos, entry);
}

void SimPlatform::scheduleKeyStroke(Nanoseconds at, std::uint8_t makeCode, std::uint8_t shift,
                                    PendingKey key) {
  scheduleKey(at, KeyEvent{makeCode, shift, true, key});
  scheduleKey(
      at, KeyEvent{static_cast<std::uint8_t>(makeCode | scanCodes::releaseBit), shift, false, {}});
}

std::string SimPlatform::rowText(int row) const {
  std::string text;
  for (int column = 1; column <= 80; ++column)
    text.push_back(static_cast<char>(cell(row, column).glyph));
  return text;
}

SimPlatform::Nanoseconds SimPlatform::tickTime(Nanoseconds origin, std::int64_t n) noexcept {
  return origin + ToneOutput::tickOffsetNs(n);
}

TimeOfDay SimPlatform::timeOfDay() {
  const TimeOfDay& s = options_.startTime;
  const std::int64_t startHundredths =
      ((static_cast<std::int64_t>(s.hours) * 60 + s.minutes) * 60 + s.seconds) * 100 + s.hundredths;
  const std::int64_t day = 24LL * 60 * 60 * 100;
  // Counts in hundredths of a second, 10 ms each, and wraps at midnight: a start of 23:59:59.99 is
  // 8639999, and 20 ms later 8640001 % 8640000 leaves 1, which is 00:00:00.01.
  const std::int64_t t = (startHundredths + now_ / (10 * millisecond)) % day;
  return TimeOfDay{static_cast<int>(t / 360000), static_cast<int>(t / 6000 % 60),
                   static_cast<int>(t / 100 % 60), static_cast<int>(t % 100)};
}

int SimPlatform::readStdinByte() {
  if (now_ < options_.stdinFromNs) return noByteYet;
  if (stdinPos_ >= options_.stdinBytes.size()) return endOfInput;
  return static_cast<unsigned char>(options_.stdinBytes[stdinPos_++]);
}

void SimPlatform::deliverWaitingKeys() {
  if (waitingDelivered_) return;
  waitingDelivered_ = true;
  for (const KeyEvent& event : options_.waitingAtStart) router_.deliver(event);
}

void SimPlatform::sleepUntilDue() {
  deliverWaitingKeys();
  ++waits_;
  if (onWait_) onWait_();
  // The wait ends at the earliest of the quantum, the next tick, the bell's end and the next key:
  // with a 1 ms quantum and a tick 0.4 ms away, it moves 0.4 ms. An overdue key or tick does not
  // turn time back.
  Nanoseconds target = now_ + options_.waitQuantumNs;
  if (toneOpen_) target = std::min(target, nextTickAt_);
  if (bellEndsAt_ > now_) target = std::min(target, bellEndsAt_);
  if (nextKey_ < keys_.size()) target = std::min(target, std::max(now_, keys_[nextKey_].at));
  now_ = std::max(now_, target);
  runDue();
}

void SimPlatform::runDue() {
  if (inRunDue_) return;  // a tick or hook that draws does not recurse
  inRunDue_ = true;
  for (;;) {
    // now_ is read afresh each round, so time added by a sink that draws is caught up here.
    const bool keyDue = nextKey_ < keys_.size() && keys_[nextKey_].at <= now_;
    const bool tickDue = toneOpen_ && nextTickAt_ <= now_;
    if (!keyDue && !tickDue) break;
    // At the same moment, a key goes before a tick.
    if (keyDue && (!tickDue || keys_[nextKey_].at <= nextTickAt_)) {
      // Copied and stepped past first, because a handler that schedules another key may reallocate
      // keys_.
      const KeyEvent event = keys_[nextKey_++].event;
      router_.deliver(event);
    } else {
      // Set before the call, so that a sink that closes or reopens the output has the last word.
      nextTickAt_ = tickTime(tickOrigin_, ++nextTick_);
      if (sink_ != nullptr) sink_->onToneTick();
    }
  }
  inRunDue_ = false;
}

void SimPlatform::exitProcess(int status) {
  throw ProgramEnded{status};
}

void SimPlatform::setStandardPalette() {
  paletteSet_ = true;
  border_ = 0;
}

void SimPlatform::drawCell(int row, int column, std::uint8_t glyph, std::uint8_t attribute) {
  cells_[index(row, column)] = CellContent{glyph, attribute};
  ++draws_;
  if (onDraw_) onDraw_(row, column, glyph, attribute);
  now_ += options_.drawCostNs;
  runDue();
}

void SimPlatform::ringBell() {
  ++bells_;
  // Ringing does not move now_, and a second bell restarts the length from the present moment.
  bellEndsAt_ = now_ + options_.bellLengthNs;
}

void SimPlatform::showCursor(int row, int column) {
  cursorVisible_ = true;
  cursor_ = CursorPlace{row, column};
}

void SimPlatform::openToneOutput() {
  toneOpen_ = true;
  tickOrigin_ = now_;
  nextTick_ = 1;
  nextTickAt_ = tickTime(tickOrigin_, nextTick_);
  toneEvents_.push_back({now_, ToneEventKind::open, 0});
}

void SimPlatform::setToneDivisor(std::uint16_t divisor) {
  toneEvents_.push_back({now_, ToneEventKind::divisor, divisor});
}

void SimPlatform::closeToneOutput() {
  if (toneOpen_) toneEvents_.push_back({now_, ToneEventKind::close, 0});
  toneOpen_ = false;
}

}  // namespace quillmor
