#include "platform/keys/KeyRouter.hpp"

#include <thread>

namespace quillmor {

void KeyRouter::deliver(const KeyEvent& event) noexcept {
  // Counted before the hook is read (both sequentially consistent), so that detachHook either
  // sees this call or this call sees the detached hook.
  delivering_.fetch_add(1);
  KeyHook* hook = hook_.load();
  const bool consumed = hook != nullptr && hook->keyboardHook(event.code, event.shift);
  delivering_.fetch_sub(1, std::memory_order_release);
  if (!consumed && event.hasKey) queue_.push(event.key);
}

bool KeyRouter::hookHoldsShow() noexcept {
  // Counted as deliver is, so that the hook cannot go away under it.
  delivering_.fetch_add(1);
  const KeyHook* hook = hook_.load();
  const bool held = hook != nullptr && hook->holdsShow();
  delivering_.fetch_sub(1, std::memory_order_release);
  return held;
}

void KeyRouter::detachHook() noexcept {
  hook_.store(nullptr);
  while (delivering_.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

}  // namespace quillmor
