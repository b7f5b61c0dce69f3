#pragma once
#include <atomic>

#include "platform/keys/KeyEvent.hpp"
#include "platform/keys/KeyQueue.hpp"

namespace quillmor {

// The one point every key event passes: the attached hook sees it first and may take it
// away; otherwise a make that carries a key enters the key queue.
class KeyRouter {
 public:
  explicit KeyRouter(bool hasF11F12 = true) : hasF11F12_(hasF11F12) {}

  // Keyboard side (input thread or event loop).
  void deliver(const KeyEvent& event) noexcept;
  // Whether the attached hook holds the show (KeyHook::holdsShow), as the keys delivered so far
  // leave it: for a page whose controls show the pause.
  bool hookHoldsShow() noexcept;

  // Program side.
  void attachHook(KeyHook* hook) noexcept { hook_.store(hook); }
  // Returns once no call of the old hook is running any more, so its owner may go away.
  void detachHook() noexcept;
  bool takeKey(PendingKey& key) noexcept { return queue_.pop(key); }
  bool hasPendingKey() const noexcept { return !queue_.empty(); }
  bool hasF11F12() const noexcept { return hasF11F12_; }

 private:
  std::atomic<KeyHook*> hook_{nullptr};
  std::atomic<int> delivering_{0};  // deliver calls under way
  KeyQueue queue_;
  bool hasF11F12_;
};

}  // namespace quillmor
