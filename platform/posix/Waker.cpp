#include "platform/posix/Waker.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

namespace quillmor {

namespace {
constexpr std::int64_t nsPerSecond = 1'000'000'000;

std::int64_t monotonicNs() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * nsPerSecond + now.tv_nsec;
}
}  // namespace

Waker::Waker() : eventFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (eventFd_ < 0) throw std::system_error(errno, std::generic_category(), "waker");
}

Waker::~Waker() {
  ::close(eventFd_);
}

void Waker::notify() noexcept {
  sequence_.fetch_add(1, std::memory_order_seq_cst);
  if (sleeping_.load(std::memory_order_seq_cst)) {
    const std::uint64_t one = 1;
    const ssize_t written = ::write(eventFd_, &one, sizeof one);
    static_cast<void>(written);  // a full counter still wakes the reader
  }
}

void Waker::wait(std::int64_t deadlineNs, int alsoFd) noexcept {
  std::uint32_t current = sequence_.load(std::memory_order_seq_cst);
  if (current == seen_) {
    sleeping_.store(true, std::memory_order_seq_cst);
    // A notify that came before the store above has changed the sequence; one after it sees
    // the flag and writes the event file.
    current = sequence_.load(std::memory_order_seq_cst);
    if (current == seen_) {
      std::array<pollfd, 2> fds{pollfd{eventFd_, POLLIN, 0}, pollfd{alsoFd, POLLIN, 0}};
      timespec timeout{};
      const timespec* limit = nullptr;
      if (deadlineNs != never) {
        const std::int64_t left = std::max<std::int64_t>(deadlineNs - monotonicNs(), 0);
        timeout = timespec{static_cast<time_t>(left / nsPerSecond),
                           static_cast<long>(left % nsPerSecond)};
        limit = &timeout;
      }
      // A signal handler that runs meanwhile ends the wait (EINTR): ppoll is never restarted.
      ::ppoll(fds.data(), alsoFd >= 0 ? 2 : 1, limit, nullptr);
      std::uint64_t count = 0;
      const ssize_t drained = ::read(eventFd_, &count, sizeof count);
      static_cast<void>(drained);  // nothing to read: the wait ended for another reason
    }
    sleeping_.store(false, std::memory_order_seq_cst);
  }
  seen_ = sequence_.load(std::memory_order_seq_cst);
}

}  // namespace quillmor
