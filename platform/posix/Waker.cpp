#include "platform/posix/Waker.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "platform/kit/MonotonicClock.hpp"
#include "platform/posix/Futex.hpp"

namespace quillmor {

namespace {
constexpr std::int64_t nsPerSecond = 1'000'000'000;
}  // namespace

Waker::Waker() : eventFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (eventFd_ < 0) throw std::system_error(errno, std::generic_category(), "waker");
}

Waker::~Waker() {
  ::close(eventFd_);
}

void Waker::notify() noexcept {
  sequence_.fetch_add(1, std::memory_order_seq_cst);
  const std::uint32_t sleep = sleeping_.load(std::memory_order_seq_cst);
  if (sleep == onWord) {
    futexWake(sequence_);
  } else if (sleep == onFile) {
    const std::uint64_t one = 1;
    const ssize_t written = ::write(eventFd_, &one, sizeof one);
    static_cast<void>(written);  // a full counter still wakes the reader
  }
}

void Waker::wait(std::int64_t deadlineNs, int alsoFd, int writableFd) noexcept {
  const std::uint32_t current = sequence_.load(std::memory_order_seq_cst);
  if (current != seen_) {
    seen_ = current;
    return;
  }
  if (alsoFd < 0 && writableFd < 0) {
    sleeping_.store(onWord, std::memory_order_seq_cst);
    // A notify after the load above has changed the word, so the wait returns at once. The
    // timeout is absolute on CLOCK_MONOTONIC; a signal handler ends a wait that has one, and
    // one without is restarted, so handlers that matter notify.
    futexWaitUntil(sequence_, current, deadlineNs);
  } else {
    sleeping_.store(onFile, std::memory_order_seq_cst);
    // A notify before the store above has changed the sequence; one after it writes the file.
    if (sequence_.load(std::memory_order_seq_cst) == current) {
      // poll skips an entry whose descriptor is negative.
      std::array<pollfd, 3> fds{pollfd{eventFd_, POLLIN, 0}, pollfd{alsoFd, POLLIN, 0},
                                pollfd{writableFd, POLLOUT, 0}};
      timespec left{};
      if (deadlineNs != never) {
        const std::int64_t ns = std::max<std::int64_t>(deadlineNs - monotonicNs(), 0);
        left = timespec{static_cast<time_t>(ns / nsPerSecond), static_cast<long>(ns % nsPerSecond)};
      }
      // A signal handler that runs meanwhile ends the wait (EINTR): ppoll is never restarted.
      ::ppoll(fds.data(), fds.size(), deadlineNs != never ? &left : nullptr, nullptr);
    }
    std::uint64_t count = 0;
    const ssize_t drained = ::read(eventFd_, &count, sizeof count);
    static_cast<void>(drained);  // nothing to read: the wait ended for another reason
  }
  sleeping_.store(awake, std::memory_order_seq_cst);
  seen_ = sequence_.load(std::memory_order_seq_cst);
}

}  // namespace quillmor
