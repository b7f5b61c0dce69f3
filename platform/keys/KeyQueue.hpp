#pragma once
#include <array>
#include <atomic>
#include <cstddef>

#include "platform/keys/KeyEvent.hpp"

namespace quillmor {

// The platform's queue of pending keys: one producer (the keyboard side) and one consumer
// (the show's thread), lock-free, fixed size. A key that finds the queue full is dropped.
class KeyQueue {
 public:
  static constexpr std::size_t capacity = 64;

  bool push(PendingKey key) noexcept;
  bool pop(PendingKey& key) noexcept;
  bool empty() const noexcept;

 private:
  std::array<PendingKey, capacity> slots_{};
  std::atomic<std::size_t> head_{0};  // next to read; written by the consumer
  std::atomic<std::size_t> tail_{0};  // next to write; written by the producer
};

}  // namespace quillmor
