#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillmor {

// The terminal's bytes written without ever blocking the show: what the terminal does not take
// at once is kept, and goes out first as soon as it takes more. Whoever writes asks pending()
// first and sends nothing new meanwhile (the renderer keeps its changes until then, so the next
// frame is the whole difference). What the terminal has not taken is never dropped, except by
// discard(): a frame cut off in the middle would leave the terminal in an escape sequence.
//
// Not thread-safe: the terminal's thread alone writes. fd must not block: a file description
// of its own, so that no other process sharing the terminal sees O_NONBLOCK.
class FrameWriter {
 public:
  explicit FrameWriter(int fd) noexcept : fd_(fd) {}
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  // Writes what the terminal takes of bytes (after what was kept) and keeps the rest. 0, or the
  // error that ended the write (EIO: hung up; EPIPE).
  int write(std::string_view bytes);
  // Writes more of what was kept, if the terminal takes it.
  int drain();
  // Something kept is still to be written.
  bool pending() const noexcept { return sent_ < kept_.size(); }
  std::size_t pendingBytes() const noexcept { return kept_.size() - sent_; }
  // Waits until everything kept is written, the terminal fails, or CLOCK_MONOTONIC reaches
  // deadlineNs.
  int finish(std::int64_t deadlineNs);
  // Forgets what was kept: the terminal was given back and is drawn anew.
  void discard() noexcept;
  // Keeps only safeEnding() of what was kept: for an ending that cannot wait any longer.
  void cutShort();
  // What is kept, taken away to be written otherwise; valid until the next call.
  std::string_view takeKept() noexcept;
  // What has to come before bytes that give the terminal back while something is kept: the
  // rest of the escape sequence or character that the terminal got part of, then the end of
  // the synchronized output that a frame begun and did not end. Empty when nothing is kept.
  std::string_view safeEnding() const noexcept { return safeEnding_; }

  int fd() const noexcept { return fd_; }
  std::uint64_t bytesWritten() const noexcept { return bytesWritten_; }

 private:
  // Where the terminal's parser stands after the bytes written so far.
  enum class Parse : std::uint8_t { ground, escape, sequence, string, character };
  static Parse after(Parse parse, int& characterLeft, unsigned char byte) noexcept;
  void wrote(std::string_view bytes) noexcept;
  void updateSafeEnding();
  int writeKept();

  int fd_;
  std::string kept_;      // bytes not yet taken start at sent_
  std::size_t sent_ = 0;  // of kept_
  // The bytes of the frame under way still in kept_ and whether it was begun with a mark.
  std::size_t frameLeft_ = 0;
  bool frameMarked_ = false;
  Parse parse_ = Parse::ground;
  int characterLeft_ = 0;  // continuation bytes of a UTF-8 character
  std::string safeEnding_;
  std::uint64_t bytesWritten_ = 0;
};

}  // namespace quillmor
