#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/KeyEvent.hpp"

namespace quillmor {

// Turns the bytes a terminal sends for its keys into the events of a PC keyboard: make codes
// (scan code set 1), release codes, the 0xE0 prefix of the grey keys, the shift state, and for
// a make the key it puts in the key queue.
//
// Understands plain bytes (ASCII, control bytes, UTF-8 characters in code page 437), Esc as
// the Alt prefix, the xterm, rxvt and Linux console key sequences with their modifier forms,
// and the kitty keyboard protocol with the flags below. A terminal that reports no releases
// gets a release right after each make. Mouse reports, focus events, answers to queries and
// other sequences are swallowed.
//
// Pure: no I/O, no clock, no allocation. One thread feeds it.
class KeyDecoder {
 public:
  using Emit = std::function<void(const KeyEvent&)>;

  // The kitty protocol flags this decoder reads: disambiguate (1), event types (2), alternate
  // keys (4: the shifted and the base-layout key) and all keys as escape codes (8).
  static constexpr int kittyFlags = 1 | 2 | 4 | 8;

  // In kitty mode a key sequence without an event type is a press whose release comes later.
  void setKittyMode(bool on) noexcept { kitty_ = on; }
  bool kittyMode() const noexcept { return kitty_; }

  void feed(std::string_view bytes, const Emit& emit);
  // True while the decoder holds bytes that only a pause in the input can settle: an Esc
  // that may be the Esc key or the start of a sequence, an unfinished sequence or character.
  bool pending() const noexcept { return state_ != State::ground; }
  // No byte came for a while: settles what is held. A lone Esc becomes the Esc key, Esc with
  // one more byte an Alt key; anything else unfinished is dropped.
  void expire(const Emit& emit);

  struct Key;  // a key of the PC keyboard, as the decoder found it

 private:
  enum class State : std::uint8_t {
    ground,
    escape,         // Esc
    escapeEscape,   // Esc Esc: Alt+Esc, or Alt with a sequence
    csi,            // Esc [
    linuxFunction,  // Esc [ [
    ss3,            // Esc O
    string,         // Esc ] / Esc P / Esc _ : a string up to BEL or Esc backslash
    stringEscape,   // Esc inside a string
    mouse,          // Esc [ M and three bytes of a mouse report
    utf8,           // the continuation bytes of a character
  };
  enum class Event : std::uint8_t { stroke, press, repeat, release };

  void step(std::uint8_t byte, const Emit& emit);
  void ground(std::uint8_t byte, std::uint8_t mods, const Emit& emit);
  void dispatchCsi(std::uint8_t final, const Emit& emit);
  void dispatchSs3(std::uint8_t final, const Emit& emit);
  bool cursorOrFunctionKey(std::uint8_t final, std::uint8_t mods, Event event, const Emit& emit);
  void dispatchKitty(std::uint32_t code, std::uint32_t shifted, std::uint32_t base,
                     std::uint8_t mods, Event event, const Emit& emit);
  void character(char32_t character, std::uint8_t mods, const Emit& emit);
  void key(const Key& key, std::uint8_t mods, Event event, const Emit& emit);
  std::uint8_t shiftState(const Key& key, std::uint8_t mods) const noexcept;
  void noteHeld(const Key& key, std::uint8_t mods, Event event) noexcept;
  void startSequence(State state) noexcept;

  bool kitty_ = false;
  State state_ = State::ground;
  std::uint8_t alt_ = 0;  // modifier bits: the sequence or character under way followed Esc

  // Parameter and intermediate bytes of the sequence under way.
  static constexpr std::size_t sequenceCapacity = 48;
  std::array<std::uint8_t, sequenceCapacity> sequence_{};
  std::size_t sequenceSize_ = 0;
  bool sequenceOverflow_ = false;
  bool sequenceIntermediate_ = false;

  std::uint8_t stringIntroducer_ = 0;
  bool stringEmpty_ = true;
  int mouseBytesLeft_ = 0;

  char32_t utf8Value_ = 0;
  int utf8Left_ = 0;
  int utf8Length_ = 0;

  // The modifier keys held, as the kitty protocol reports their presses and releases.
  std::uint8_t held_ = 0;
};

}  // namespace quillmor
