#include "platform/terminal/TerminalInput.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <system_error>

namespace quillmor {

TerminalInput::TerminalInput(int fd, KeyRouter& router, std::function<void()> onEvent,
                             bool kittyMode)
    : fd_(fd), router_(router), onEvent_(std::move(onEvent)) {
  decoder_.setKittyMode(kittyMode);
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd_ < 0) throw std::system_error(errno, std::generic_category(), "terminal input");
}

TerminalInput::~TerminalInput() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    while (::write(stopFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  ::close(stopFd_);
}

void TerminalInput::start(std::string_view leftover) {
  if (thread_.joinable()) throw std::logic_error("terminal input already started");
  leftover_.assign(leftover);
  thread_ = std::thread([this] { run(); });
}

void TerminalInput::run() noexcept {
  // Built once: it holds one pointer, so calling it allocates nothing.
  const KeyDecoder::Emit emit = [this](const KeyEvent& event) {
    router_.deliver(event);
    if (onEvent_) onEvent_();
  };
  decoder_.feed(leftover_, emit);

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
    if (fds[1].revents != 0) return;
    if (ready == 0) {
      decoder_.expire(emit);
      continue;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n > 0) {
        decoder_.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)), emit);
        continue;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      break;  // end of input or an error: the terminal is gone
    }
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) break;
  }
  decoder_.expire(emit);
  ended_.store(true, std::memory_order_release);
  if (onEvent_) onEvent_();
}

}  // namespace quillmor
