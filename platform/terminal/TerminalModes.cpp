#include "platform/terminal/TerminalModes.hpp"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

#include "platform/terminal/KeyDecoder.hpp"

namespace quillmor {

namespace {

// The kitty keyboard protocol's query of its flags, then the primary device attributes
// request; push our flags, pop them again.
constexpr std::string_view queries = "\x1B[?u\x1B[c";
constexpr std::string_view kittyPush = "\x1B[>15u";
constexpr std::string_view kittyPop = "\x1B[<u";
// At the ending: the pop, then a primary device attributes request, whose answer shows that
// the terminal has acted on the pop.
constexpr std::string_view kittyPopAndAsk = "\x1B[<u\x1B[c";
static_assert(KeyDecoder::kittyFlags == 15, "kittyPush must push the decoder's flags");

// Async-signal-safe. On a descriptor that does not block, drops what does not fit.
bool writeAll(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::int64_t monotonicMs() noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Splits what the terminal sent during negotiation into its answers (CSI ? ... u, the
// protocol's flags; CSI ? ... c, the device attributes) and everything else, which goes to
// rest when rest is given.
struct Answers {
  bool kitty = false;  // the protocol's answer came before the device attributes
  bool deviceAttributes = false;
};

Answers scanAnswers(std::string_view in, std::string* rest) {
  Answers answers;
  std::size_t i = 0;
  while (i < in.size()) {
    if (in.compare(i, 3, "\x1B[?") == 0) {
      std::size_t j = i + 3;
      while (j < in.size() && static_cast<unsigned char>(in[j]) >= 0x20 &&
             static_cast<unsigned char>(in[j]) <= 0x3F)
        ++j;
      if (j < in.size()) {
        const char final = in[j];
        if (final == 'u' && !answers.deviceAttributes) {
          answers.kitty = true;
          i = j + 1;
          continue;
        }
        if (final == 'c') {
          answers.deviceAttributes = true;
          i = j + 1;
          continue;
        }
      }
    }
    if (rest != nullptr) rest->push_back(in[i]);
    ++i;
  }
  return answers;
}

// Finds the end of a device attributes answer (CSI ? parameters c) in a stream of bytes that
// arrive in pieces.
class AnswerScanner {
 public:
  // True when the byte ends the answer.
  bool take(unsigned char byte) noexcept {
    switch (state_) {
      case State::ground:
        break;
      case State::escape:
        state_ = byte == '[' ? State::csi : State::ground;
        if (state_ != State::ground) return false;
        break;
      case State::csi:
        state_ = byte == '?' ? State::parameters : State::ground;
        if (state_ != State::ground) return false;
        break;
      case State::parameters:
        if (byte == 'c') return true;
        if (byte >= 0x20 && byte <= 0x3F) return false;
        state_ = State::ground;
        break;
    }
    if (byte == 0x1B) state_ = State::escape;
    return false;
  }

 private:
  enum class State { ground, escape, csi, parameters };
  State state_ = State::ground;
};

// Reads what the terminal sends, at most `size` bytes at a time, and hands each piece to take
// until take says it has what it waits for, the terminal has nothing more, or timeoutMs have
// passed. Async-signal-safe when take is.
template <typename Take>
void readWhileWaiting(int fd, int timeoutMs, char* buffer, std::size_t size, Take take) {
  const std::int64_t deadline = monotonicMs() + timeoutMs;
  for (;;) {
    const std::int64_t left = deadline - monotonicMs();
    if (left <= 0) return;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (p.revents & POLLIN) == 0) return;
    const ssize_t n = ::read(fd, buffer, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0 || take(std::string_view(buffer, static_cast<std::size_t>(n)))) return;
  }
}

// Reads and drops what the terminal sends until the answer to a device attributes request,
// for at most timeoutMs. One byte at a time, so that what comes after the answer stays for
// whoever reads next.
void dropUntilDeviceAttributes(int fd, int timeoutMs) noexcept {
  AnswerScanner scanner;
  char byte = 0;
  readWhileWaiting(fd, timeoutMs, &byte, 1, [&scanner](std::string_view piece) noexcept {
    return scanner.take(static_cast<unsigned char>(piece[0]));
  });
}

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

bool TerminalModes::enableKitty(int outputFd, std::string& leftover, int timeoutMs) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return false;
  if (kittyEnabled()) return true;

  if (!writeAll(outputFd, queries)) return false;

  // Every terminal answers the device attributes request, so its answer ends the wait; the
  // timeout only covers one that answers nothing.
  std::string got;
  got.reserve(256);
  std::array<char, 256> buffer{};
  readWhileWaiting(fd_, timeoutMs, buffer.data(), buffer.size(), [&got](std::string_view piece) {
    got.append(piece);
    return scanAnswers(got, nullptr).deviceAttributes;
  });

  const Answers answers = scanAnswers(got, &leftover);
  if (!answers.kitty) return false;
  if (!writeAll(outputFd, kittyPush)) return false;
  kittyFd_.store(outputFd, std::memory_order_release);
  pushed_.store(true, std::memory_order_release);
  return true;
}

void TerminalModes::restore(int timeoutMs) noexcept {
  if (finished_.exchange(true, std::memory_order_acq_rel)) return;
  const int savedErrno = errno;
  // Key events the terminal encodes before it acts on the pop come before the answer.
  if (pushed_.exchange(false, std::memory_order_acq_rel) &&
      writeAll(kittyFd_.load(std::memory_order_acquire), kittyPopAndAsk))
    dropUntilDeviceAttributes(fd_, timeoutMs);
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
