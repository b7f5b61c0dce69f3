#include "platform/terminal/AlternateScreen.hpp"

#include <string_view>

#include "platform/posix/WriteAll.hpp"

namespace quillmor {

AlternateScreen::~AlternateScreen() {
  leave();
}

void AlternateScreen::enter() noexcept {
  if (shown_.exchange(true, std::memory_order_acq_rel)) return;
  if (writeAll(fd_, enterSequence) != 0) shown_.store(false, std::memory_order_release);
}

// Written before it is noted: a signal in between leaves the screen once more, which does no
// harm, where the other order could end the process on the alternate screen.
void AlternateScreen::leave() noexcept {
  if (!shown()) return;
  writeAll(fd_, leaveSequence);
  shown_.store(false, std::memory_order_release);
}

void AlternateScreen::leaveFromSignal(void* context) noexcept {
  const auto& screen = *static_cast<const AlternateScreen*>(context);
  if (screen.shown()) writeAll(screen.signalOutput(), leaveSequence);
}

void AlternateScreen::enterAgainFromSignal(void* context) noexcept {
  const auto& screen = *static_cast<const AlternateScreen*>(context);
  if (screen.shown()) writeAll(screen.signalOutput(), enterSequence);
}

}  // namespace quillmor
