#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>

namespace quillmor {

// Lets the show's thread sleep briefly until another thread has news (a tone tick, a key
// event). notify never blocks and is safe from any thread.
class Waker {
 public:
  void notify() noexcept;
  // Returns after a notify or when the timeout has passed, whichever is first.
  void waitFor(std::chrono::nanoseconds timeout) noexcept;

 private:
  std::atomic<std::uint32_t> sequence_{0};
  std::atomic<std::uint32_t> seen_{0};
};

}  // namespace quillmor
