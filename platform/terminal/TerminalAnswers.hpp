#pragma once
#include <atomic>
#include <string>
#include <string_view>

#include "platform/terminal/KeySequenceReader.hpp"

namespace quillmor {

// The questions a terminal is asked at the start, and what it answered: whether it speaks the
// kitty keyboard protocol (the query of its flags), whether it knows synchronized output (a
// DECRQM report of mode 2026), and the primary device attributes, which every terminal answers
// and which therefore end the answers. The start waits a short while for them (ask); whatever
// comes later is taken by whoever reads the terminal then (the key input), so a terminal or a
// link that answers late still gets what it said, and no answer ever counts as keys.
//
// take may run on another thread than the readers of the answers; everything it changes is
// atomic.
class TerminalAnswers {
 public:
  static constexpr std::string_view questions = "\x1b[?u\x1b[?2026$p\x1b[c";
  // How long the start waits for the answers.
  static constexpr int waitMs = 200;

  // Writes the questions to outputFd and reads the answers from inputFd until the device
  // attributes came or timeoutMs passed. Bytes that belong to no answer (keys typed meanwhile,
  // and the start of an answer still under way) are appended to leftover, for the key input.
  // False when the questions could not be written.
  bool ask(int outputFd, int inputFd, std::string& leftover, int timeoutMs = waitMs);

  // Reads fd, for at most timeoutMs, until `count` device attributes answers came. Answers are
  // taken; everything else is appended to rest, or dropped when rest is null, and then
  // nothing after the last awaited answer is read (one byte at a time), so that it stays for
  // whoever reads next.
  void readUntilDeviceAttributes(int fd, int count, int timeoutMs, std::string* rest);

  // One answer (KeySequence::Kind::answer). True when it is the device attributes.
  bool take(const KeySequence& answer) noexcept;

  bool asked() const noexcept { return asked_.load(std::memory_order_acquire); }
  // The device attributes came: the terminal has answered everything it will.
  bool complete() const noexcept { return complete_.load(std::memory_order_acquire); }
  // The protocol's flags came before the device attributes.
  bool kittyProtocol() const noexcept { return kitty_.load(std::memory_order_acquire); }
  // Mode 2026 was reported as set or reset (1 or 2): the terminal knows it.
  bool synchronizedOutput() const noexcept { return synchronized_.load(std::memory_order_acquire); }
  // True once after each answer that said something new.
  bool takeNews() noexcept { return news_.exchange(false, std::memory_order_acq_rel); }

 private:
  std::atomic<bool> asked_{false};
  std::atomic<bool> complete_{false};
  std::atomic<bool> kitty_{false};
  std::atomic<bool> synchronized_{false};
  std::atomic<bool> news_{false};
};

}  // namespace quillmor
