#pragma once
#include <atomic>
#include <cstdint>

#include "platform/kit/MonotonicClock.hpp"

namespace quillmor {

// Lets the show's thread sleep until another thread (a tone tick, a key event) or a signal
// handler has news, or until a deadline on CLOCK_MONOTONIC. notify never blocks, is
// async-signal-safe and safe from any thread, and makes a system call only while the show's
// thread is asleep.
class Waker {
 public:
  static constexpr std::int64_t never = neverNs;

  // Throws std::system_error when its event file cannot be made.
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  void notify() noexcept;
  // Returns after a notify, once CLOCK_MONOTONIC has reached deadlineNs (within the thread's
  // timer slack), after a signal handler has run, when alsoFd (if not -1) is readable or hung
  // up, or when writableFd (if not -1) takes more bytes or fails, whichever is first. News that
  // came since the previous wait ends this one at once. A wait on a file lets its deadline slip
  // by 0.1 % of the time left (poll's slack).
  void wait(std::int64_t deadlineNs, int alsoFd = -1, int writableFd = -1) noexcept;

 private:
  // NOLINTNEXTLINE(performance-enum-size): the values of sleeping_, a futex word of 32 bits
  enum Sleep : std::uint32_t { awake, onWord, onFile };

  std::atomic<std::uint32_t> sequence_{0};
  std::atomic<std::uint32_t> sleeping_{awake};
  std::uint32_t seen_ = 0;  // the waiter's own
  int eventFd_ = -1;        // written by notify while the waiter polls files
};

}  // namespace quillmor
