#include "platform/terminal/TerminalAnswers.hpp"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "platform/kit/MonotonicClock.hpp"
#include "platform/posix/WriteAll.hpp"

namespace quillmor {

namespace {

constexpr std::uint32_t synchronizedOutputMode = 2026;

std::int64_t monotonicMs() noexcept {
  return monotonicNs() / 1'000'000;
}

// Reads what the terminal sends, at most `size` bytes at a time, and hands each piece to take
// until take says it has what it waits for, the terminal has nothing more, or timeoutMs have
// passed.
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

}  // namespace

bool TerminalAnswers::ask(int outputFd, int inputFd, std::string& leftover, int timeoutMs) {
  std::string all(questions);
  all.insert(all.size() - deviceAttributesQuestion.size(), colourQuestions_);
  if (writeAll(outputFd, all) != 0) return false;
  asked_.store(true, std::memory_order_release);
  readUntilDeviceAttributes(inputFd, 1, timeoutMs, &leftover);
  return true;
}

void TerminalAnswers::readUntilDeviceAttributes(int fd, int count, int timeoutMs,
                                                std::string* rest) {
  if (count <= 0) return;
  KeySequenceReader reader;
  std::string unit;  // the bytes of the unit under way
  int seen = 0;
  std::array<char, 256> buffer{};
  readWhileWaiting(
      fd, timeoutMs, buffer.data(), rest != nullptr ? buffer.size() : 1,
      [&](std::string_view piece) {
        while (!piece.empty()) {
          const char* start = piece.data();
          const std::size_t before = piece.size();
          const auto units = reader.read(piece);
          unit.append(start, before - piece.size());
          if (units.empty()) return false;  // the unit goes on in the next piece
          bool answer = false;
          for (const KeySequence& s : units) {
            if (s.kind != KeySequence::Kind::answer && s.kind != KeySequence::Kind::osc) continue;
            answer = true;
            seen += take(s) ? 1 : 0;
          }
          if (!answer && rest != nullptr) rest->append(unit);
          unit.clear();
          if (seen == count) {
            if (rest != nullptr) rest->append(piece);
            return true;
          }
        }
        return false;
      });
  // An answer (or a key) under way is finished by the key input.
  if (rest != nullptr) rest->append(unit);
}

bool TerminalAnswers::take(const KeySequence& answer) noexcept {
  if (answer.kind == KeySequence::Kind::osc) {
    if (colours_.take(answer.text)) news_.store(true, std::memory_order_release);
    return false;
  }
  const bool deviceAttributes = answer.value == 'c' && answer.intermediate == 0;
  if (answer.value == 'u' && answer.intermediate == 0) {
    // Only before the device attributes: after them it answers something else.
    if (!complete() && !kitty_.exchange(true, std::memory_order_acq_rel))
      news_.store(true, std::memory_order_release);
  } else if (answer.value == 'y' && answer.intermediate == '$' &&
             answer.params.get(0, 0, 0) == synchronizedOutputMode) {
    const std::uint32_t state = answer.params.get(1, 0, 0);
    const bool known = state == 1 || state == 2;
    if (synchronized_.exchange(known, std::memory_order_acq_rel) != known)
      news_.store(true, std::memory_order_release);
  } else if (deviceAttributes) {
    complete_.store(true, std::memory_order_release);
  }
  return deviceAttributes;
}

}  // namespace quillmor
