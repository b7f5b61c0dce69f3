/*
 * Passes bytes to a non-blocking descriptor and follows, byte by byte, where they leave the
 * terminal's parser. write() and drain() both go through writeKept(), which advances sent_ and
 * parse_ together and then works out safeEnding_, the bytes an interrupted output still owes.
 * finish() repeats drain() until a deadline, while cutShort() and takeKept() give up on normal
 * delivery.
 */
#include "platform/terminal/FrameWriter.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/kit/MonotonicClock.hpp"
#include "platform/posix/BlockedSignals.hpp"
#include "platform/terminal/TerminalRenderer.hpp"

namespace quillmor {

namespace {

constexpr std::string_view frameBegin = TerminalRenderer::frameBeginMark;
constexpr std::string_view frameEnd = TerminalRenderer::frameEndMark;

}  // namespace

int FrameWriter::write(std::string_view bytes) {
  if (bytes.empty()) return 0;
  if (!pending()) {
    kept_.clear();
    sent_ = 0;
  }
  if (!pending() || frameLeft_ == 0) {
    // A new frame, not a bell written after one.
    frameMarked_ = bytes.starts_with(frameBegin) && bytes.ends_with(frameEnd);
    // Zero for an unmarked write such as a bell, so that a frame appended behind it still counts
    // as new.
    frameLeft_ = frameMarked_ ? bytes.size() : 0;
  }
  kept_.append(bytes);
  return writeKept();
}

int FrameWriter::drain() {
  return pending() ? writeKept() : 0;
}

int FrameWriter::writeKept() {
  int error = 0;
  {
    // A signal handler that gives the terminal back sees what was written and what was not.
    const BlockedSignals blocked;
    while (pending()) {
      const ssize_t n = ::write(fd_, kept_.data() + sent_, kept_.size() - sent_);
      if (n < 0) {
        if (errno == EINTR) continue;
        // A full terminal is no error: the loop ends, the rest stays in kept_ and 0 is returned.
        if (errno != EAGAIN && errno != EWOULDBLOCK) error = errno;
        break;
      }
      const auto count = static_cast<std::size_t>(n);
      wrote(std::string_view(kept_).substr(sent_, count));
      sent_ += count;
      bytesWritten_ += count;
      // Clamped because a bell appended behind a frame is not counted in frameLeft_, which would
      // otherwise wrap below zero.
      frameLeft_ -= std::min(frameLeft_, count);
    }
    if (error != 0) discard();
    updateSafeEnding();
  }
  if (!pending()) {
    kept_.clear();
    sent_ = 0;
  }
  return error;
}

int FrameWriter::finish(std::int64_t deadlineNs) {
  for (;;) {
    if (const int error = drain(); error != 0 || !pending()) return error;
    const std::int64_t left = deadlineNs - monotonicNs();
    // Returning 0 at the deadline does not mean that all was written; pending() tells.
    if (left <= 0) return 0;
    pollfd p{fd_, POLLOUT, 0};
    // At least 1 ms: 400,000 ns left would divide to 0, and poll would return at once again and
    // again.
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left / 1'000'000, 1)));
    if (ready < 0 && errno != EINTR) return errno;
    if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return EIO;
  }
}

void FrameWriter::discard() noexcept {
  kept_.clear();
  sent_ = 0;
  frameLeft_ = 0;
  frameMarked_ = false;
  parse_ = Parse::ground;
  characterLeft_ = 0;
  safeEnding_.clear();
}

void FrameWriter::cutShort() {
  if (!pending()) return;
  // Copied out first, since discard() empties safeEnding_.
  std::string ending = safeEnding_;
  discard();
  kept_ = std::move(ending);
  updateSafeEnding();
}

std::string_view FrameWriter::takeKept() noexcept {
  // The view points into kept_, so the bytes are only counted as sent; a later write() clears
  // them.
  const std::string_view rest = std::string_view(kept_).substr(sent_);
  sent_ = kept_.size();
  frameLeft_ = 0;
  safeEnding_.clear();
  return rest;
}

// The renderer writes CSI sequences, OSC strings ended by BEL, UTF-8 characters and single
// control bytes only.
FrameWriter::Parse FrameWriter::after(Parse parse, int& characterLeft,
                                      unsigned char byte) noexcept {
  switch (parse) {
    case Parse::escape:
      return byte == '[' ? Parse::sequence : byte == ']' ? Parse::string : Parse::ground;
    case Parse::sequence:
      return byte >= 0x40 && byte <= 0x7E ? Parse::ground : Parse::sequence;
    case Parse::string:
      return byte == 0x07 ? Parse::ground : Parse::string;
    case Parse::character:
      return --characterLeft == 0 ? Parse::ground : Parse::character;
    case Parse::ground:
      break;
  }
  if (byte == 0x1B) return Parse::escape;
  if (byte < 0xC0) return Parse::ground;
  // Continuation bytes still to come: 0xE2 leads a three-byte character, so 2.
  characterLeft = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
  return Parse::character;
}

void FrameWriter::wrote(std::string_view bytes) noexcept {
  for (const char byte : bytes)
    parse_ = after(parse_, characterLeft_, static_cast<unsigned char>(byte));
}

void FrameWriter::updateSafeEnding() {
  safeEnding_.clear();
  if (!pending()) return;
  // The rest of the unit cut into, from what is kept.
  std::size_t at = sent_;
  // Works on copies: parse_ itself must stay at what the terminal really got.
  Parse parse = parse_;
  int left = characterLeft_;
  while (parse != Parse::ground && at < kept_.size())
    parse = after(parse, left, static_cast<unsigned char>(kept_[at++]));
  // If ESC [ 3 of ESC [ 3 1 m went out, this takes "1m".
  safeEnding_.assign(kept_, sent_, at - sent_);
  // The frame's end mark not begun yet: it is owed.
  if (frameMarked_ && frameLeft_ >= frameEnd.size()) safeEnding_ += frameEnd;
}

}  // namespace quillmor
