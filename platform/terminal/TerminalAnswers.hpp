#pragma once
#include <atomic>
#include <string>
#include <string_view>

#include "platform/terminal/ColourEncoding.hpp"
#include "platform/terminal/KeySequenceReader.hpp"
#include "platform/terminal/TerminalColours.hpp"

namespace quillmor {

// The questions a terminal is asked at the start, and what it answered: whether it speaks the
// kitty keyboard protocol (the query of its flags), whether it knows synchronized output (a
// DECRQM report of mode 2026), and the primary device attributes, which every terminal answers
// and which therefore end the answers; where asked to, also the terminal's colours
// (TerminalColours). The start waits a short while for them (ask); whatever
// comes later is taken by whoever reads the terminal then (the key input), so a terminal or a
// link that answers late still gets what it said, and no answer ever counts as keys.
//
// take may run on another thread than the readers of the answers; everything it changes is
// atomic.
class TerminalAnswers {
 public:
  static constexpr std::string_view questions = "\x1b[?u\x1b[?2026$p\x1b[c";
  // The last of them: the colours are asked before it.
  static constexpr std::string_view deviceAttributesQuestion = "\x1b[c";
  static_assert(questions.ends_with(deviceAttributesQuestion));
  // How long the start waits for the answers.
  static constexpr int waitMs = 200;

  // Writes the questions to outputFd and reads the answers from inputFd until the device
  // attributes came or timeoutMs passed. Bytes that belong to no answer (keys typed meanwhile,
  // and the start of an answer still under way) are appended to leftover, for the key input.
  // False when the questions could not be written.
  bool ask(int outputFd, int inputFd, std::string& leftover, int timeoutMs = waitMs);
  // Before ask: the terminal's colours are asked too, those that the border needs in an
  // encoding.
  void askColours(ColourEncoding encoding) {
    colourQuestions_ = TerminalColours::questions(encoding);
  }

  // Reads fd, for at most timeoutMs, until `count` device attributes answers came. Answers are
  // taken; everything else is appended to rest, or dropped when rest is null, and then
  // nothing after the last awaited answer is read (one byte at a time), so that it stays for
  // whoever reads next.
  void readUntilDeviceAttributes(int fd, int count, int timeoutMs, std::string* rest);

  // One answer (KeySequence::Kind::answer or osc). True when it is the device attributes.
  bool take(const KeySequence& answer) noexcept;

  bool asked() const noexcept { return asked_.load(std::memory_order_acquire); }
  // The device attributes came: the terminal has answered everything it will.
  bool complete() const noexcept { return complete_.load(std::memory_order_acquire); }
  // The protocol's flags came before the device attributes.
  bool kittyProtocol() const noexcept { return kitty_.load(std::memory_order_acquire); }
  // Mode 2026 was reported as set or reset (1 or 2): the terminal knows it.
  bool synchronizedOutput() const noexcept { return synchronized_.load(std::memory_order_acquire); }
  // What the terminal said of its colours.
  const TerminalColours& colours() const noexcept { return colours_; }
  // True once after each answer that said something new.
  bool takeNews() noexcept { return news_.exchange(false, std::memory_order_acq_rel); }

 private:
  std::atomic<bool> asked_{false};
  std::atomic<bool> complete_{false};
  std::atomic<bool> kitty_{false};
  std::atomic<bool> synchronized_{false};
  std::atomic<bool> news_{false};
  std::string colourQuestions_;
  TerminalColours colours_;
};

}  // namespace quillmor
