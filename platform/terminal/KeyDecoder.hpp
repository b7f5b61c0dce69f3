#pragma once
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/keys/KeyEvent.hpp"
#include "platform/keys/PcKeyboard.hpp"
#include "platform/terminal/KeySequenceReader.hpp"

namespace quillmor {

// Turns the bytes a terminal sends for its keys into the events of a PC keyboard: make codes
// (scan code set 1), release codes, the 0xE0 prefix of the grey keys, the shift state, and for
// a make the key it puts in the key queue.
//
// Understands plain bytes (ASCII, control bytes, UTF-8 characters in code page 437), Esc as
// the Alt prefix, the xterm, rxvt and Linux console key sequences with their modifier forms,
// and the kitty keyboard protocol with the flags below. A terminal that reports no releases
// gets a release right after each make. A terminal's answers to queries go to the answer sink
// (none: dropped); mouse reports, focus events and other sequences are swallowed.
//
// The bytes go through a KeySequenceReader, the sequences through the dialects' key tables
// (TerminalKeyTables.hpp), the keys to a PcKeyboard.
//
// Pure: no I/O, no clock, no allocation. One thread feeds it.
class KeyDecoder {
 public:
  using Emit = PcKeyboard::Emit;
  using AnswerSink = std::function<void(const KeySequence&)>;

  // The kitty protocol flags this decoder reads: disambiguate (1), event types (2), alternate
  // keys (4: the shifted and the base-layout key) and all keys as escape codes (8).
  static constexpr int kittyFlags = 1 | 2 | 4 | 8;

  // In kitty mode a key sequence without an event type is a press whose release comes later.
  void setKittyMode(bool on) noexcept { kitty_ = on; }
  bool kittyMode() const noexcept { return kitty_; }
  // Where answers (KeySequence::Kind::answer and osc) go. Set once, before the first feed.
  void setAnswerSink(AnswerSink sink) { answers_ = std::move(sink); }

  void feed(std::string_view bytes, const Emit& emit);
  // True while the decoder holds bytes that only a pause in the input can settle: an Esc
  // that may be the Esc key or the start of a sequence, an unfinished sequence or character.
  bool pending() const noexcept { return reader_.pending(); }
  // No byte came for a while: settles what is held. A lone Esc becomes the Esc key, Esc with
  // one more byte an Alt key; anything else unfinished is dropped.
  void expire(const Emit& emit);

 private:
  void dispatch(const KeySequence& sequence, const Emit& emit);
  void plainByte(std::uint8_t byte, std::uint8_t mods, const Emit& emit);
  void character(char32_t character, std::uint8_t mods, const Emit& emit);
  void csi(const KeySequence& sequence, std::uint8_t mods, const Emit& emit);
  void ss3(const KeySequence& sequence, std::uint8_t mods, const Emit& emit);
  void kittyKey(std::uint32_t code, std::uint32_t shifted, std::uint32_t base, std::uint8_t mods,
                KeyAction action, const Emit& emit);
  KeyAction unreportedAction() const noexcept {
    return kitty_ ? KeyAction::press : KeyAction::stroke;
  }

  bool kitty_ = false;
  AnswerSink answers_;
  KeySequenceReader reader_;
  PcKeyboard keyboard_;
};

}  // namespace quillmor
