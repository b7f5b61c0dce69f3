#include "platform/terminal/AlternateScreen.hpp"

#include <string_view>

#include "platform/posix/WriteAll.hpp"

namespace quillmor {

AlternateScreen::AlternateScreen(int fd) : fd_(fd) {
  shown_.store(writeAll(fd_, enterSequence) == 0, std::memory_order_release);
}

AlternateScreen::~AlternateScreen() {
  leave();
}

void AlternateScreen::leave() noexcept {
  if (shown_.exchange(false, std::memory_order_acq_rel)) writeAll(fd_, leaveSequence);
}

void AlternateScreen::enterAgainFromSignal(void* context) noexcept {
  auto& screen = *static_cast<AlternateScreen*>(context);
  writeAll(screen.signalFd_ >= 0 ? screen.signalFd_ : screen.fd_, enterSequence);
}

}  // namespace quillmor
