#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>

namespace quillmor {

// Lets the show's thread sleep briefly until another thread has news (a tone tick, a key
// event). notify never blocks, is safe from any thread, and makes a system call only while
// the show's thread is asleep.
class Waker {
 public:
  void notify() noexcept;
  // Returns after a notify or when the timeout has passed, whichever is first. News that came
  // since the previous wait ends this one at once.
  void waitFor(std::chrono::nanoseconds timeout) noexcept;

 private:
  std::atomic<std::uint32_t> sequence_{0};
  std::atomic<bool> sleeping_{false};
  std::uint32_t seen_ = 0;  // the waiter's own
};

}  // namespace quillmor
