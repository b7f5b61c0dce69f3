#include "console/StopKeyTrap.hpp"

#include "console/FatalError.hpp"

namespace quillmor {

namespace {

constexpr int lastCursorKey = 14;  // key numbers 1-14 never follow the prefix

// The key number whose trap a make code belongs to, 0 for none.
constexpr int keyNumberForMake(std::uint8_t code) noexcept {
  if (code >= scanCodes::f1 && code <= scanCodes::f10) return code - scanCodes::f1 + 1;
  switch (code) {
    case scanCodes::up:
      return 11;
    case scanCodes::left:
      return 12;
    case scanCodes::right:
      return 13;
    case scanCodes::down:
      return 14;
    case scanCodes::f11:
      return 30;
    case scanCodes::f12:
      return 31;
    default:
      return 0;
  }
}

constexpr bool isDefinedKey(int keyNumber) noexcept {
  return (keyNumber >= 1 && keyNumber <= lastCursorKey) || keyNumber == 30 || keyNumber == 31;
}

}  // namespace

StopKeyTrap::StopKeyTrap(Platform& platform, EndActions& endActions)
    : platform_(platform), enhancedKeyboard_(platform.keyRouter().hasF11F12()) {
  for (int n = 1; n <= keyNumbers; ++n) keyFlags_[slot(n)].defined = isDefinedKey(n);
  // Keys typed before the program started are queued before the hook can see them.
  platform_.deliverWaitingKeys();
  platform_.setBreakChecking(false);
  keyboardTaken_ = true;
  endActions.add(EndActions::stopDispatching, [this] { programEnding_ = true; });
  endActions.add(EndActions::releaseKeyboard, [this] { releaseKeyboard(); });
}

StopKeyTrap::~StopKeyTrap() {
  releaseKeyboard();
}

void StopKeyTrap::releaseKeyboard() {
  if (!keyboardTaken_) return;
  keyboardTaken_ = false;
  platform_.keyRouter().detachHook();
  platform_.setBreakChecking(true);
}

void StopKeyTrap::checkKeyNumber(int keyNumber, bool enhanced) {
  const bool allowed =
      (keyNumber >= 1 && keyNumber <= 25) || ((keyNumber == 30 || keyNumber == 31) && enhanced);
  if (!allowed) throw FatalError(errorNumbers::illegalFunctionCall);
}

void StopKeyTrap::resetKeyTraps() {
  // Each flag is cleared in one store, so the hook never sees it half changed.
  for (KeyFlags& flags : keyFlags_) {
    flags.enabled.store(false, std::memory_order_release);
    flags.pressed.store(false, std::memory_order_release);
  }
  for (KeyTrap& trap : traps_) trap = KeyTrap{};
  readyCount_ = 0;
  pauseState_.store(0, std::memory_order_release);
  platform_.keyRouter().attachHook(this);
  keyboardTaken_ = true;
  trappingActive_.store(true, std::memory_order_release);
}

void StopKeyTrap::switchKeyTrap(int keyNumber, TrapMode mode) {
  if (keyNumber == 0) {
    for (int n = 1; n <= keyNumbers; ++n) applyMode(n, mode);
    return;
  }
  checkKeyNumber(keyNumber, enhancedKeyboard_);
  applyMode(keyNumber, mode);
}

void StopKeyTrap::applyMode(int keyNumber, TrapMode mode) {
  KeyTrap& trap = traps_[slot(keyNumber)];
  KeyFlags& flags = keyFlags_[slot(keyNumber)];
  const bool wasOff = !trap.on && !trap.held;
  switch (mode) {
    case TrapMode::on:
      if (wasOff) flags.enabled.store(true, std::memory_order_release);
      trap.on = true;
      trap.held = false;
      break;
    case TrapMode::held:
      if (wasOff) flags.enabled.store(true, std::memory_order_release);
      trap.held = true;
      break;
    case TrapMode::off:
      // Disabled first, so the hook stops recording before the recorded press is forgotten.
      flags.enabled.store(false, std::memory_order_release);
      flags.pressed.store(false, std::memory_order_release);
      trap.on = false;
      trap.held = false;
      trap.pending = false;
      break;
  }
  updateReady(keyNumber);
}

void StopKeyTrap::setKeyHandler(int keyNumber, Handler handler) {
  checkKeyNumber(keyNumber, enhancedKeyboard_);
  traps_[slot(keyNumber)].handler = std::move(handler);
  updateReady(keyNumber);
}

// A trap stands in the ready queue exactly when it is on without the hold, has a pending
// press and has a handler; every change of a trap ends here to keep that so.
void StopKeyTrap::updateReady(int keyNumber) {
  KeyTrap& trap = traps_[slot(keyNumber)];
  const bool due = trap.on && !trap.held && trap.pending && static_cast<bool>(trap.handler);
  if (due && !trap.ready) {
    readyQueue_[readyCount_++] = static_cast<std::uint8_t>(keyNumber);
    trap.ready = true;
  } else if (!due && trap.ready) {
    withdraw(keyNumber);
  }
}

void StopKeyTrap::withdraw(int keyNumber) {
  std::size_t to = 0;
  for (std::size_t from = 0; from < readyCount_; ++from) {
    if (readyQueue_[from] != keyNumber) readyQueue_[to++] = readyQueue_[from];
  }
  readyCount_ = to;
  traps_[slot(keyNumber)].ready = false;
}

void StopKeyTrap::dispatchReady() {
  if (programEnding_) return;
  const int keyNumber = readyQueue_[0];
  withdraw(keyNumber);
  KeyTrap& trap = traps_[slot(keyNumber)];
  trap.pending = false;
  trap.held = true;
  // Called through a copy: the handler may replace or clear its own entry while it runs.
  const Handler handler = trap.handler;
  handler();
  if (trap.on) trap.held = false;
  updateReady(keyNumber);
}

int StopKeyTrap::takeLowestPress() noexcept {
  for (int n = 1; n <= keyNumbers; ++n) {
    KeyFlags& flags = keyFlags_[slot(n)];
    if (flags.defined && flags.pressed.load(std::memory_order_relaxed) &&
        flags.pressed.exchange(false, std::memory_order_acq_rel))
      return n;
  }
  return 0;
}

bool StopKeyTrap::takePauseToggle() noexcept {
  std::uint8_t state = pauseState_.load(std::memory_order_acquire);
  while ((state & toggleBit) != 0) {
    const auto flipped = static_cast<std::uint8_t>((state ^ pausedBit) & ~toggleBit);
    if (pauseState_.compare_exchange_weak(state, flipped, std::memory_order_acq_rel,
                                          std::memory_order_acquire))
      return true;
  }
  return false;
}

void StopKeyTrap::takePress(int keyNumber) {
  KeyTrap& trap = traps_[slot(keyNumber)];
  // A press that raced with switching the trap off is dropped here.
  if (!trap.on && !trap.held) return;
  trap.pending = true;
  updateReady(keyNumber);
}

// keyboardHook records a press or toggle before its notice: one whose notice is not there yet
// when keyboardService looks is taken by the next service or poll.
void StopKeyTrap::takeRecorded() {
  for (;;) {
    if (const int keyNumber = takeLowestPress(); keyNumber != 0) {
      takePress(keyNumber);
      continue;
    }
    if (takePauseToggle()) continue;
    if (!paused()) return;
    platform_.sleepUntilDue();  // the show stands still; the machine sleeps or virtual time runs
  }
}

StopKeyTrap::Decision StopKeyTrap::decide(std::uint8_t code, std::uint8_t shift, bool afterPrefix,
                                          bool pauseKeyTail, bool paused) const noexcept {
  const bool fromPauseKey = pauseKeyTail || code == scanCodes::pausePrefix;
  if (paused && (code & scanCodes::releaseBit) != 0 && code != scanCodes::pausePrefix)
    code = static_cast<std::uint8_t>(code & ~scanCodes::releaseBit);

  if (!fromPauseKey && (code & scanCodes::releaseBit) == 0) {
    // Trapped keys, by make code alone: the shift state is not looked at.
    if (trappingActive_.load(std::memory_order_acquire)) {
      const int keyNumber = keyNumberForMake(code);
      if (keyNumber != 0 && !(afterPrefix && keyNumber <= lastCursorKey)) {
        const KeyFlags& flags = keyFlags_[slot(keyNumber)];
        if (flags.defined && flags.enabled.load(std::memory_order_acquire))
          return {HookAction::trapped, keyNumber};
      }
    }
    // The pause key: Ctrl+NumLock without Alt.
    if (code == scanCodes::numLock && (shift & shiftBits::ctrl) != 0) {
      if ((shift & shiftBits::alt) != 0 || paused) return {HookAction::consume, 0};
      return {HookAction::pauseToggle, 0};
    }
  }

  if (paused) {
    switch (code) {
      case scanCodes::ctrl:
      case scanCodes::leftShift:
      case scanCodes::rightShift:
        return {HookAction::passOn, 0};
      case scanCodes::ins:
      case scanCodes::capsLock:
      case scanCodes::numLock:
      case scanCodes::scrollLock:
      case scanCodes::alt:
        return {HookAction::consume, 0};
      default:
        return {HookAction::pauseToggle, 0};
    }
  }
  return {HookAction::passOn, 0};
}

bool StopKeyTrap::keyboardHook(std::uint8_t code, std::uint8_t shift) {
  // The extended prefix is not a key of its own, in a pause or outside: the code after it
  // decides. It is passed on so the platform can read the grey key it announces.
  if (code == scanCodes::extendedPrefix) {
    afterPrefix_.store(true, std::memory_order_relaxed);
    return false;
  }
  const bool afterPrefix = afterPrefix_.exchange(false, std::memory_order_relaxed);
  bool pauseKeyTail = false;
  if (code == scanCodes::pausePrefix) {
    pauseKeyTail_.store(2, std::memory_order_relaxed);
  } else if (const std::uint8_t left = pauseKeyTail_.load(std::memory_order_relaxed); left != 0) {
    pauseKeyTail_.store(static_cast<std::uint8_t>(left - 1), std::memory_order_relaxed);
    pauseKeyTail = true;
  }

  std::uint8_t state = pauseState_.load(std::memory_order_acquire);
  for (;;) {
    const Decision decision =
        decide(code, shift, afterPrefix, pauseKeyTail, (state & pausedBit) != 0);
    switch (decision.action) {
      case HookAction::passOn:
        return false;
      case HookAction::consume:
        return true;
      case HookAction::trapped:
        // The pressed flag before eventsNoticed, so a poll that sees the notice finds the press.
        keyFlags_[slot(decision.keyNumber)].pressed.store(true, std::memory_order_release);
        eventsNoticed_.store(true, std::memory_order_release);
        return true;
      case HookAction::pauseToggle:
        // Recorded only if the pause is still as decided on; otherwise decide again.
        if (pauseState_.compare_exchange_weak(state, static_cast<std::uint8_t>(state | toggleBit),
                                              std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
          eventsNoticed_.store(true, std::memory_order_release);
          return true;
        }
        break;
    }
  }
}

bool StopKeyTrap::handlerDue() const noexcept {
  if (programEnding_) return false;
  if (readyCount_ != 0) return true;
  // The hook records the press before the notice.
  if (!eventsNoticed_.load(std::memory_order_acquire)) return false;
  for (int keyNumber = 1; keyNumber <= keyNumbers; ++keyNumber) {
    const KeyTrap& trap = traps_[slot(keyNumber)];
    if (trap.on && !trap.held && trap.handler && pressRecorded(keyNumber)) return true;
  }
  return false;
}

bool StopKeyTrap::pressRecorded(int keyNumber) const noexcept {
  return keyFlags_[slot(keyNumber)].pressed.load(std::memory_order_acquire);
}

StopKeyTrap::TrapState StopKeyTrap::trapState(int keyNumber) const noexcept {
  const KeyTrap& trap = traps_[slot(keyNumber)];
  return TrapState{trap.on,
                   trap.held,
                   trap.pending,
                   trap.ready,
                   keyFlags_[slot(keyNumber)].enabled.load(std::memory_order_acquire),
                   static_cast<bool>(trap.handler)};
}

}  // namespace quillmor
