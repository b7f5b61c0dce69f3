#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

#include "console/EndActions.hpp"
#include "platform/Platform.hpp"

namespace quillmor {

enum class TrapMode : std::uint8_t { on, off, held };

// Lets a key press interrupt the show between two of its steps. keyboardHook runs on the
// keyboard side and only records; pollStopKey runs on the show's thread and dispatches.
//
// Shared with the keyboard side, all atomic: the enabled and pressed flags, eventsNoticed, the
// pause state and the hook's own memory of prefixes. Everything else belongs to the show's
// thread.
class StopKeyTrap final : public KeyHook {
 public:
  using Handler = std::function<void()>;
  static constexpr int keyNumbers = 31;

  // What a test can see of one trap.
  struct TrapState {
    bool on = false;
    bool held = false;
    bool pending = false;
    bool ready = false;    // stands in the ready queue
    bool enabled = false;  // the keyboard side records presses of the key
    bool hasHandler = false;
    friend bool operator==(const TrapState&, const TrapState&) = default;
  };

  // Start action: has the platform queue the keys waiting since before the start, switches
  // its break checking off and adds the end actions of rank 1 (stop dispatching) and rank 5
  // (detach the hook, restore break checking).
  StopKeyTrap(Platform& platform, EndActions& endActions);
  // Gives the keyboard back if the end actions never ran.
  ~StopKeyTrap();
  StopKeyTrap(const StopKeyTrap&) = delete;
  StopKeyTrap& operator=(const StopKeyTrap&) = delete;

  void resetKeyTraps();
  // Key number 0 applies the mode to every key number from 1 to 31.
  void switchKeyTrap(int keyNumber, TrapMode mode);
  // An empty handler counts as none.
  void setKeyHandler(int keyNumber, Handler handler);

  // At the start of every step. Nothing noted: one load and two tests, no call. The flag is
  // nearly always clear, so it is read before it is exchanged: a plain load costs far less
  // than an exchange, which takes the cache line for writing.
  void pollStopKey() {
    if (takeNotice()) [[unlikely]]
      takeRecorded();
    if (readyCount_ != 0) [[unlikely]]
      dispatchReady();
  }

  // Turns recorded presses into pending (and ready) traps; stays inside while paused. Called
  // on every pass of a wait: with nothing noted and no pause, one load and two tests.
  void keyboardService() {
    if (takeNotice() || paused()) [[unlikely]]
      takeRecorded();
  }
  bool keyboardHook(std::uint8_t code, std::uint8_t shift) override;
  // Paused, or about to be: a toggle the service has not taken yet flips it.
  bool holdsShow() const noexcept override { return paused() != pauseToggleRecorded(); }

  // Whether the next poll runs a handler: a trap is ready, or the keyboard side has recorded a
  // press for a trap that is on without the hold and has a handler. Only looks, so that a wait
  // which merely lets a sound play out can end on it without running the service.
  bool handlerDue() const noexcept;

  // Observers.
  bool paused() const noexcept {
    return (pauseState_.load(std::memory_order_acquire) & pausedBit) != 0;
  }
  bool programEnding() const noexcept { return programEnding_; }
  bool trappingActive() const noexcept { return trappingActive_.load(std::memory_order_acquire); }
  bool enhancedKeyboard() const noexcept { return enhancedKeyboard_; }
  bool eventsNoticed() const noexcept { return eventsNoticed_.load(std::memory_order_acquire); }
  // A press recorded by the keyboard side and not yet taken by the service (key 1-31).
  bool pressRecorded(int keyNumber) const noexcept;
  bool pauseToggleRecorded() const noexcept {
    return (pauseState_.load(std::memory_order_acquire) & toggleBit) != 0;
  }
  TrapState trapState(int keyNumber) const noexcept;  // key 1-31
  int readyCount() const noexcept { return static_cast<int>(readyCount_); }
  int readyAt(int position) const noexcept {  // key number
    return readyQueue_[static_cast<std::size_t>(position)];
  }

 private:
  // Where key keyNumber (1-31) stands in the tables of keys.
  static constexpr std::size_t slot(int keyNumber) noexcept {
    return static_cast<std::size_t>(keyNumber - 1);
  }
  struct KeyFlags {
    bool defined = false;  // fixed at construction
    std::atomic<bool> enabled{false};
    std::atomic<bool> pressed{false};
  };
  struct KeyTrap {
    bool on = false;
    bool held = false;
    bool pending = false;
    bool ready = false;  // stands in readyQueue_
    Handler handler;
  };
  // What the hook does with one event, once the prefixes are accounted for.
  enum class HookAction : std::uint8_t { passOn, consume, trapped, pauseToggle };
  struct Decision {
    HookAction action;
    int keyNumber;  // for trapped
  };

  // The pause state in one word, so that the service takes a toggle and flips the pause in
  // one indivisible operation, and the hook records a toggle only against the pause state it
  // decided on.
  static constexpr std::uint8_t pausedBit = 1;
  static constexpr std::uint8_t toggleBit = 2;

  static void checkKeyNumber(int keyNumber, bool enhanced);
  Decision decide(std::uint8_t code, std::uint8_t shift, bool afterPrefix, bool pauseKeyTail,
                  bool paused) const noexcept;
  void applyMode(int keyNumber, TrapMode mode);
  void updateReady(int keyNumber);
  void withdraw(int keyNumber);
  int takeLowestPress() noexcept;
  bool takePauseToggle() noexcept;
  void takePress(int keyNumber);
  // Clears the notice that keyboardHook set; true if it was set.
  bool takeNotice() noexcept {
    return eventsNoticed_.load(std::memory_order_acquire) &&
           eventsNoticed_.exchange(false, std::memory_order_acq_rel);
  }
  // The service itself, once the notice has been taken.
  void takeRecorded();
  void dispatchReady();
  void releaseKeyboard();

  Platform& platform_;
  std::atomic<bool> eventsNoticed_{false};
  std::size_t readyCount_ = 0;                         // entries in readyQueue_
  std::array<std::uint8_t, keyNumbers> readyQueue_{};  // key numbers, first due first
  std::array<KeyTrap, keyNumbers> traps_{};            // index = key number - 1
  std::array<KeyFlags, keyNumbers> keyFlags_{};        // index = key number - 1
  std::atomic<std::uint8_t> pauseState_{0};
  std::atomic<bool> afterPrefix_{false};       // the last event was the extended prefix
  std::atomic<std::uint8_t> pauseKeyTail_{0};  // codes left of the Pause key's sequence
  bool programEnding_ = false;
  bool keyboardTaken_ = false;  // hook attached or break checking off, not yet given back
  std::atomic<bool> trappingActive_{false};
  const bool enhancedKeyboard_;
};

}  // namespace quillmor
