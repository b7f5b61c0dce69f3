#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/keys/PcKeyboard.hpp"

namespace quillmor {

// A key event of the page (KeyboardEvent), as the page hands it over.
struct BrowserKey {
  enum class Type : std::uint8_t { down, up };
  Type type = Type::down;
  std::string_view code;  // KeyboardEvent.code: the key's place ("KeyA", "Numpad7", "F10")
  // KeyboardEvent.key where it is one character: what the key types; 0 where it names a key
  // ("Enter", "Shift") or a dead key.
  char32_t character = 0;
  bool deadKey = false;  // KeyboardEvent.key is "Dead": the key types nothing by itself
  bool repeat = false;   // an auto-repeat
  // modifierBits: Shift, Ctrl and Alt as the event reports them, the locks by
  // getModifierState.
  std::uint8_t modifiers = 0;
  bool altGraph = false;  // getModifierState("AltGraph"): the layout's third level
};

// The page's keys: keydown and keyup become what the PC keyboard gives (PcKeyboard). A key is
// the PC key in its place (KeyboardEvent.code), pressed, repeated (an auto-repeat is a repeated
// make) and released, with the modifiers the event reports. What a character key types is the
// event's character in code page 437; a dead key types nothing. The keypad's digit keys type
// digits where the event has a character, else they are the cursor and editing keys. A character
// whose key has no place (an on-screen keyboard) is typed on a key whose place is unknown. The
// Pause key, after its own sequence, gives the pause key (Ctrl+NumLock), so that it holds the
// show as a PC's Pause key does. Alt+Enter toggles full screen and never reaches the keyboard.
//
// On the page's thread only.
class WebKeyEvents {
 public:
  using Emit = PcKeyboard::Emit;

  enum class Handled : std::uint8_t {
    ignored,           // no key the show knows: the browser may act on it
    seen,              // the show saw it: the browser must not act on it
    toggleFullScreen,  // Alt+Enter went down
  };

  explicit WebKeyEvents(Emit emit) : emit_(std::move(emit)) {}

  Handled handle(const BrowserKey& event);
  // The page lost the focus: every key down counts as released.
  void releaseAll();

  // The PC key at a place of the page's keyboard (KeyboardEvent.code); keypadDigits: whether
  // the keypad types digits. Nothing for places the PC keyboard lacks.
  static std::optional<PcKey> pcKeyAt(std::string_view code, bool keypadDigits) noexcept;
  // The places the PC keyboard has, one by one (index 0 on): the keys a full-screen page asks
  // the browser to leave to it. Empty past the last.
  static std::string_view placeAt(std::size_t index) noexcept;

 private:
  PcKeyboard keyboard_;
  Emit emit_;
  bool altEnterDown_ = false;  // its repeats and release are dropped too
};

}  // namespace quillmor
