/*
 * Turns a terminal's bytes into key events, first on the caller's thread, then on one of its own.
 * Bytes pass through feed into the decoder, whose events come back through deliver to the router,
 * while answers go to the sink set in the constructor. The decoder has no lock: start finishes
 * with it before the thread is made, and only run uses it afterwards. The thread ends when stopFd_
 * is written or the input is gone.
 */
#include "platform/terminal/TerminalInput.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <system_error>

#include "platform/posix/AlternateSignalStack.hpp"
#include "platform/posix/BlockedSignals.hpp"
#include "platform/terminal/TerminalAnswers.hpp"

namespace quillmor {

TerminalInput::TerminalInput(int fd, KeyRouter& router, std::function<void()> onEvent,
                             bool kittyMode, TerminalAnswers* answers)
    : fd_(fd), router_(router), onEvent_(std::move(onEvent)), kittyMode_(kittyMode) {
  if (answers != nullptr) {
    decoder_.setAnswerSink([this, answers](const KeySequence& answer) {
      answers->take(answer);
      if (onEvent_) onEvent_();
    });
  }
  emit_ = [this](const KeyEvent& event) { deliver(event); };
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd_ < 0) throw std::system_error(errno, std::generic_category(), "terminal input");
}

TerminalInput::~TerminalInput() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    // Retried when a signal interrupts it: without this write, run could wait in poll without end
    // and the join would hang.
    while (::write(stopFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  ::close(stopFd_);
}

void TerminalInput::start(std::string_view leftover) {
  if (startedOnce_) throw std::logic_error("terminal input already started");
  startedOnce_ = true;
  feed(leftover);
  if (!readWaiting()) {
    ended_.store(true, std::memory_order_release);
    if (onEvent_) onEvent_();
    return;
  }
  const BlockedSignals blocked;  // the thread writing the terminal handles them
  thread_ = std::thread([this] { run(); });
}

void TerminalInput::feed(std::string_view bytes) {
  decoder_.setKittyMode(kittyMode_.load(std::memory_order_acquire));
  decoder_.feed(bytes, emit_);
}

void TerminalInput::deliver(const KeyEvent& event) {
  router_.deliver(event);
  if (onEvent_) onEvent_();
}

bool TerminalInput::readWaiting() {
  // Bounded, so that a terminal that keeps sending cannot hold the start up.
  constexpr int mostReads = 64;
  std::array<char, 512> buffer{};
  // Only reads that brought bytes count, so at most 64 * 512 = 32768 bytes are taken here; the
  // thread reads what is left.
  for (int reads = 0; reads < mostReads;) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return true;
    if ((p.revents & POLLIN) == 0) return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    ++reads;
  }
  return true;
}

void TerminalInput::run() noexcept {
  const AlternateSignalStack signalStack;  // a crash in a key hook gives the terminal back too
  std::array<char, 512> buffer{};
  std::array<pollfd, 2> fds{pollfd{fd_, POLLIN, 0}, pollfd{stopFd_, POLLIN, 0}};
  for (;;) {
    // While the decoder holds an Esc or an unfinished sequence, a pause settles it.
    const int timeout = decoder_.pending() ? escapeWaitMs : -1;
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Checked before the input, so a stop wins over waiting keys; it is not an end of input, and
    // ended_ stays false.
    if (fds[1].revents != 0) return;
    if (ready == 0) {
      decoder_.expire(emit_);
      continue;
    }
    // Input comes before the hang-up check, because both can be reported at once and the last
    // bytes should still be decoded.
    if ((fds[0].revents & POLLIN) != 0) {
      const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n > 0) {
        feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        continue;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      break;  // end of input or an error: the terminal is gone
    }
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) break;
  }
  // No byte can follow now, so a held Esc is settled at once, before ended_ tells readers that no
  // more keys will come.
  decoder_.expire(emit_);
  ended_.store(true, std::memory_order_release);
  if (onEvent_) onEvent_();
}

}  // namespace quillmor
