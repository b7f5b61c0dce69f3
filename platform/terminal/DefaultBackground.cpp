/*
 * Prepares the bytes that set the background back in a fixed array ahead of time, so a signal
 * handler only has to write them.
 */
#include "platform/terminal/DefaultBackground.hpp"

#include <algorithm>
#include <string>

#include "platform/posix/WriteAll.hpp"

namespace quillmor {

void DefaultBackground::keep(const OscColour& found) noexcept {
  if (kept()) return;
  try {
    const std::string bytes = setDefaultBackgroundSequence(found);
    size_ = std::min(bytes.size(), bytes_.size());
    std::copy_n(bytes.begin(), size_, bytes_.begin());
  } catch (...) {
    return;  // out of memory for a few bytes: the border keeps its cells
  }
  // Stored last: whoever reads kept() as true also sees the finished bytes_ and size_.
  kept_.store(true, std::memory_order_release);
}

void DefaultBackground::setBackFromSignal(void* context) noexcept {
  const auto& background = *static_cast<const DefaultBackground*>(context);
  if (background.signalFd_ >= 0) writeAll(background.signalFd_, background.setBack());
}

}  // namespace quillmor
