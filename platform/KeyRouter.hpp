#pragma once
#include <atomic>

#include "platform/KeyEvent.hpp"
#include "platform/KeyQueue.hpp"

namespace quillmor {

// The one point every key event passes: the attached hook sees it first and may take it
// away; otherwise a make that carries a key enters the key queue.
class KeyRouter {
 public:
  explicit KeyRouter(bool hasF11F12 = true) : hasF11F12_(hasF11F12) {}

  // Keyboard side (input thread or event loop).
  void deliver(const KeyEvent& event) noexcept;

  // Program side.
  void attachHook(KeyHook* hook) noexcept { hook_.store(hook, std::memory_order_release); }
  void detachHook() noexcept { hook_.store(nullptr, std::memory_order_release); }
  bool takeKey(PendingKey& key) noexcept { return queue_.pop(key); }
  bool hasPendingKey() const noexcept { return !queue_.empty(); }
  bool hasF11F12() const noexcept { return hasF11F12_; }

 private:
  std::atomic<KeyHook*> hook_{nullptr};
  KeyQueue queue_;
  bool hasF11F12_;
};

}  // namespace quillmor
