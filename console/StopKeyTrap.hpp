#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

#include "console/EndActions.hpp"
#include "platform/Platform.hpp"

namespace quillmor {

enum class TrapMode { on, off, held };

// Lets a key press interrupt the show between two of its steps. keyboardHook runs on the
// keyboard side and only records; pollStopKey runs on the show's thread and dispatches.
class StopKeyTrap final : public KeyHook {
 public:
  using Handler = std::function<void()>;
  static constexpr int keyNumbers = 31;

  // Start action: switches the platform's break checking off and adds the end actions of
  // rank 1 (stop dispatching) and rank 5 (detach the hook, restore break checking).
  StopKeyTrap(Platform& platform, EndActions& endActions);

  void resetKeyTraps();
  void switchKeyTrap(int keyNumber, TrapMode mode);
  void setKeyHandler(int keyNumber, Handler handler);

  // At the start of every step. Nothing noted: one atomic exchange and a test, no call.
  void pollStopKey() {
    if (eventsNoticed_.exchange(false, std::memory_order_acq_rel)) [[unlikely]]
      keyboardService();
    if (readyCount_ != 0) [[unlikely]]
      dispatchReady();
  }

  void keyboardService();
  bool keyboardHook(std::uint8_t code, std::uint8_t shift) override;

  // Observers.
  bool paused() const noexcept { return paused_; }
  bool programEnding() const noexcept { return programEnding_; }
  bool trappingActive() const noexcept { return trappingActive_.load(std::memory_order_acquire); }
  bool enhancedKeyboard() const noexcept { return enhancedKeyboard_; }

 private:
  void dispatchReady();

  Platform& platform_;
  std::atomic<bool> eventsNoticed_{false};
  int readyCount_ = 0;  // entries in the ready queue
  bool paused_ = false;
  bool programEnding_ = false;
  std::atomic<bool> trappingActive_{false};
  bool enhancedKeyboard_;
};

}  // namespace quillmor
