#include "platform/terminal/TerminalModes.hpp"

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include "platform/posix/WriteAll.hpp"
#include "platform/terminal/KeyDecoder.hpp"
#include "platform/terminal/TerminalAnswers.hpp"

namespace quillmor {

namespace {

// Push our flags, pop them again. At the ending: the pop, then a primary device attributes
// request, whose answer shows that the terminal has acted on the pop.
constexpr std::string_view kittyPush = "\x1B[>15u";
constexpr std::string_view kittyPop = "\x1B[<u";
constexpr std::string_view kittyPopAndAsk = "\x1B[<u\x1B[c";
static_assert(KeyDecoder::kittyFlags == 15, "kittyPush must push the decoder's flags");

}  // namespace

TerminalModes::TerminalModes(int fd) : fd_(fd) {
  if (::tcgetattr(fd, &saved_) != 0)
    throw std::system_error(errno, std::generic_category(), "terminal modes");
  termios raw = saved_;
  // Bytes arrive as typed: no CR/LF translation, no stripping of the eighth bit, no flow
  // control and no interrupt from a line break.
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                        IXOFF | IXANY);
  // No echo, no line editing, no signal keys, no literal-next or discard keys.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &raw) != 0)
    throw std::system_error(errno, std::generic_category(), "terminal modes");
  raw_ = raw;
}

TerminalModes::~TerminalModes() {
  restore();
}

bool TerminalModes::pushKittyFlags(int outputFd) {
  if (kittyEnabled()) return false;
  kittyFd_.store(outputFd, std::memory_order_release);
  pushed_.store(true, std::memory_order_release);
  if (writeAll(outputFd, kittyPush) == 0) return true;
  pushed_.store(false, std::memory_order_release);
  kittyFd_.store(-1, std::memory_order_release);
  return false;
}

void TerminalModes::restore(int timeoutMs, int answersOwed) noexcept {
  if (finished_.exchange(true, std::memory_order_acq_rel)) return;
  const int savedErrno = errno;
  // Key events the terminal encodes before it acts on the pop come before the answer.
  int awaited = answersOwed;
  if (pushed_.exchange(false, std::memory_order_acq_rel) &&
      writeAll(kittyFd_.load(std::memory_order_acquire), kittyPopAndAsk) == 0)
    ++awaited;
  try {
    TerminalAnswers().readUntilDeviceAttributes(fd_, awaited, timeoutMs, nullptr);
  } catch (...) {  // NOLINT(bugprone-empty-catch): the modes are restored all the same
    // Out of memory for the reader's few bytes: the answers are not awaited.
  }
  ::tcsetattr(fd_, TCSANOW, &saved_);
  errno = savedErrno;
}

// Also while restore waits for the answer: then the pop is out already.
void TerminalModes::giveBack() noexcept {
  if (givenBack_.exchange(true, std::memory_order_acq_rel)) return;
  const int savedErrno = errno;
  ::tcsetattr(fd_, TCSANOW, &saved_);
  if (pushed_.exchange(false, std::memory_order_acq_rel)) writeAll(signalOutput(), kittyPop);
  errno = savedErrno;
}

void TerminalModes::takeAgain() noexcept {
  if (finished_.load(std::memory_order_acquire)) return;
  const int savedErrno = errno;
  // Also after a stop that did not come through giveBack: whoever ran meanwhile may have
  // changed the modes.
  ::tcsetattr(fd_, TCSANOW, &raw_);
  if (givenBack_.exchange(false, std::memory_order_acq_rel) && kittyEnabled() &&
      !pushed_.exchange(true, std::memory_order_acq_rel))
    writeAll(signalOutput(), kittyPush);
  errno = savedErrno;
}

int TerminalModes::signalOutput() const noexcept {
  const int signalFd = signalFd_.load(std::memory_order_acquire);
  return signalFd >= 0 ? signalFd : kittyFd_.load(std::memory_order_acquire);
}

}  // namespace quillmor
