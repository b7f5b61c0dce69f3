/*
 * Offers each key event to the attached hook first; a key it declines is queued.
 */
#include "platform/KeyRouter.hpp"

namespace quillmor {

void KeyRouter::deliver(const KeyEvent& event) noexcept {
  KeyHook* hook = hook_.load(std::memory_order_acquire);
  if (hook != nullptr && hook->keyboardHook(event.code, event.shift)) return;
  if (event.hasKey) queue_.push(event.key);
}

}  // namespace quillmor
