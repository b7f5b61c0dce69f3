#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <string_view>

#include "platform/terminal/OscColour.hpp"

namespace quillmor {

// The terminal's default background, which the renderer sets to the border's colour, set back
// to the colour the terminal said it had at every ending: the normal one writes setBack()
// behind what it has in flight, a signal's runs setBackFromSignal (a restore step). It is set
// back by setting that colour again, as given: the reset (OSC 111) is logged as unknown by st
// and not passed on by GNU screen.
class DefaultBackground {
 public:
  // Once, before the renderer first sets the default background: the colour the terminal
  // answered. Every ending from then on sets it back.
  void keep(const OscColour& found) noexcept;
  bool kept() const noexcept { return kept_.load(std::memory_order_acquire); }
  // The bytes that set it back; empty before keep.
  std::string_view setBack() const noexcept {
    return kept() ? std::string_view(bytes_.data(), size_) : std::string_view();
  }

  // The signal path writes on this descriptor, which should not block.
  void setSignalOutput(int fd) noexcept { signalFd_ = fd; }
  // A restore step of SignalGuard. Async-signal-safe.
  static void setBackFromSignal(void* background) noexcept;

 private:
  std::array<char, 40> bytes_{};  // OSC 11 ; rgb:RRRR/GGGG/BBBB BEL: 25 at most
  std::size_t size_ = 0;
  std::atomic<bool> kept_{false};
  int signalFd_ = -1;
};

}  // namespace quillmor
