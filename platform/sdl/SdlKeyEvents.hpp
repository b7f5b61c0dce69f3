#pragma once
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/keys/PcKeyboard.hpp"

union SDL_Event;

namespace quillmor {

// The window's keys: SDL's key and text events become what the PC keyboard gives (PcKeyboard).
// A key is the PC key in its place on the keyboard (SDL's scancode), pressed, repeated and
// released, with the modifiers SDL reports. What a character key types on the layout in use is
// the text SDL reports right after its key-down, in code page 437, so that a character counts
// once: the key's own; a key-down without text (a dead key) types nothing. The text after the
// key-down of another key (a keypad digit) is dropped: the key's events carry its character. Text
// that comes without a key-down of its own (an input method, a composed character) is typed on keys
// whose place is unknown. Alt+Enter toggles full screen and never reaches the keyboard.
//
// On the window's event loop only.
class SdlKeyEvents {
 public:
  using Emit = PcKeyboard::Emit;

  // What the event loop does after an event.
  enum class Handled : std::uint8_t {
    passed,            // an event of another kind, or a key event turned into key events
    toggleFullScreen,  // Alt+Enter went down
  };

  explicit SdlKeyEvents(Emit emit) : emit_(std::move(emit)) {}

  // Every event of the window, in order: events of other kinds end a key-down's wait for its
  // text.
  Handled handle(const SDL_Event& event);
  // No more events are waiting: a key-down still waiting for its text typed none.
  void endOfEvents();
  // The window lost the focus: every key down counts as released.
  void releaseAll();

  // The PC key at a place of SDL's keyboard (an SDL_Scancode); keypadDigits: whether the keypad
  // types digits (NumLock, unless Shift turns it round). Nothing for places the PC keyboard
  // lacks.
  static std::optional<PcKey> pcKeyAt(int scancode, bool keypadDigits) noexcept;

 private:
  // A key-down of a character key, waiting for the text SDL may report right after it.
  struct Down {
    PcKey key;
    std::uint8_t modifiers;
    KeyAction action;
    char base;       // the layout's character of the key without Shift, if ASCII
    bool altGrHeld;  // right Alt without left Alt: typed text is the layout's third level
  };

  void text(const char* utf8);
  void finishDown(int character);  // reports the key-down waiting, which there is

  PcKeyboard keyboard_;
  Emit emit_;
  std::optional<Down> waiting_;
  bool textTaken_ = false;     // the text that may follow belongs to a key already reported
  bool altEnterDown_ = false;  // its repeats and release are dropped too
};

}  // namespace quillmor
