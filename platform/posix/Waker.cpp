#include "platform/posix/Waker.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace quillmor {

namespace {
long futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value,
           const timespec* timeout) noexcept {
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op, value, timeout, nullptr, 0);
}
}  // namespace

void Waker::notify() noexcept {
  sequence_.fetch_add(1, std::memory_order_seq_cst);
  if (sleeping_.load(std::memory_order_seq_cst)) futex(&sequence_, FUTEX_WAKE_PRIVATE, 1, nullptr);
}

void Waker::waitFor(std::chrono::nanoseconds timeout) noexcept {
  const std::uint32_t current = sequence_.load(std::memory_order_seq_cst);
  if (current != seen_) {
    seen_ = current;
    return;
  }
  const auto ns = timeout.count();
  const timespec relative{static_cast<time_t>(ns / 1'000'000'000),
                          static_cast<long>(ns % 1'000'000'000)};
  sleeping_.store(true, std::memory_order_seq_cst);
  // A notify after the load above changes the word, so the wait returns at once.
  futex(&sequence_, FUTEX_WAIT_PRIVATE, current, &relative);
  sleeping_.store(false, std::memory_order_seq_cst);
  seen_ = sequence_.load(std::memory_order_seq_cst);
}

}  // namespace quillmor
