#include "platform/terminal/AlternateScreen.hpp"

#include <string_view>

#include "platform/posix/WriteAll.hpp"

namespace quillmor {

namespace {
constexpr std::string_view enter = "\x1b[?1049h";
constexpr std::string_view leaveSequence = "\x1b[?1049l";
}  // namespace

AlternateScreen::AlternateScreen(int fd) : fd_(fd) {
  shown_.store(writeAll(fd_, enter), std::memory_order_release);
}

AlternateScreen::~AlternateScreen() {
  leave();
}

void AlternateScreen::leave() noexcept {
  if (shown_.exchange(false, std::memory_order_acq_rel)) writeAll(fd_, leaveSequence);
}

void AlternateScreen::leaveFromSignal(void* screen) noexcept {
  static_cast<AlternateScreen*>(screen)->leave();
}

}  // namespace quillmor
