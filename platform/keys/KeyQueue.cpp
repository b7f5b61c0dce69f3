/*
 * Passes keys between two threads through a ring whose indices count on past capacity and are
 * reduced modulo it only to pick a slot.
 */
#include "platform/keys/KeyQueue.hpp"

namespace quillmor {

bool KeyQueue::push(PendingKey key) noexcept {
  const std::size_t tail = tail_.load(std::memory_order_relaxed);
  // Head 3 and tail 67 differ by 64: full, while equal indices mean empty.
  if (tail - head_.load(std::memory_order_acquire) == capacity) return false;
  slots_[tail % capacity] = key;
  tail_.store(tail + 1, std::memory_order_release);
  return true;
}

bool KeyQueue::pop(PendingKey& key) noexcept {
  const std::size_t head = head_.load(std::memory_order_relaxed);
  if (head == tail_.load(std::memory_order_acquire)) return false;
  key = slots_[head % capacity];
  // Stored after the copy, or push could overwrite the slot being read.
  head_.store(head + 1, std::memory_order_release);
  return true;
}

bool KeyQueue::empty() const noexcept {
  return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
}

}  // namespace quillmor
