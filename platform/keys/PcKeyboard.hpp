#pragma once
#include <array>
#include <cstdint>
#include <functional>

#include "platform/keys/KeyEvent.hpp"

namespace quillmor {

// The keys of a 101/102-key PC keyboard. The keypad's digit and point keys appear twice: as
// what they type with NumLock on, and as the cursor and editing keys they are without it; both
// names stand for the same key.
enum class PcKey : std::uint8_t {
  // Character keys, row by row in make-code order, named after their US-layout labels.
  digit1,
  digit2,
  digit3,
  digit4,
  digit5,
  digit6,
  digit7,
  digit8,
  digit9,
  digit0,
  minus,
  equals,
  q,
  w,
  e,
  r,
  t,
  y,
  u,
  i,
  o,
  p,
  leftBracket,
  rightBracket,
  a,
  s,
  d,
  f,
  g,
  h,
  j,
  k,
  l,
  semicolon,
  quote,
  backquote,
  backslash,
  z,
  x,
  c,
  v,
  b,
  n,
  m,
  comma,
  period,
  slash,
  space,
  key102,    // the 102-key keyboard's key beside left Shift: \ and | on the US layout
  unplaced,  // a character key whose place the front end does not know (make code 0)
  // The rest of the main block.
  esc,
  backspace,
  tab,
  enter,
  capsLock,
  leftShift,
  rightShift,
  leftCtrl,
  rightCtrl,
  leftAlt,
  rightAlt,
  leftLogo,
  rightLogo,
  menu,
  // The function key row.
  f1,
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  f11,
  f12,
  printScreen,
  scrollLock,
  pause,
  // The grey cursor and editing keys.
  ins,
  del,
  home,
  end,
  pageUp,
  pageDown,
  up,
  down,
  left,
  right,
  // The keypad.
  numLock,
  keypadDivide,
  keypadMultiply,
  keypadMinus,
  keypadPlus,
  keypadEnter,
  keypad0,
  keypad1,
  keypad2,
  keypad3,
  keypad4,
  keypad5,
  keypad6,
  keypad7,
  keypad8,
  keypad9,
  keypadPoint,
  keypadIns,  // keypad 0 without NumLock, and so on
  keypadEnd,
  keypadDown,
  keypadPageDown,
  keypadLeft,
  keypadCentre,  // keypad 5 without NumLock: a key that types nothing
  keypadRight,
  keypadHome,
  keypadUp,
  keypadPageUp,
  keypadDel,
};
inline constexpr std::size_t pcKeyCount = static_cast<std::size_t>(PcKey::keypadDel) + 1;

// The modifiers a front end knows to be in effect for a key.
namespace modifierBits {
inline constexpr std::uint8_t shift = 0x01;
inline constexpr std::uint8_t alt = 0x02;
inline constexpr std::uint8_t ctrl = 0x04;
inline constexpr std::uint8_t scrollLock = 0x10;
inline constexpr std::uint8_t capsLock = 0x40;
inline constexpr std::uint8_t numLock = 0x80;
}  // namespace modifierBits

enum class KeyAction : std::uint8_t {
  stroke,   // pressed and released at once: a front end that sees no releases
  press,    // went down
  repeat,   // auto-repeat while held
  release,  // came up
};

// The key that types an ASCII character on the US layout, and whether it takes Shift. Control
// codes, DEL and other characters give PcKey::unplaced.
struct UsKeystroke {
  PcKey key = PcKey::unplaced;
  bool shifted = false;
};
extern const std::array<UsKeystroke, 128> usKeystrokes;  // by ASCII code
inline UsKeystroke usKeystroke(char32_t character) noexcept {
  return character < usKeystrokes.size() ? usKeystrokes[character] : UsKeystroke{};
}
// The character a character key types on the US layout, without or with Shift; 0 for the
// other keys.
char usCharacter(PcKey key, bool shifted) noexcept;

// The PC keyboard that the front ends feed: turns a key with its modifiers into the events the
// PC's keyboard would give, make codes (scan code set 1), release codes, the 0xE0 prefix of the
// grey keys, the Pause key's sequence, the shift state, and for a make the key it puts in the
// key queue (character keys in code page 437, other keys as extended key codes). Keeps the
// modifier keys held and the insert state (turned by each press of Ins), for the shift state,
// and every key down, for releaseAll.
//
// Pure: no I/O, no clock, no allocation. One thread feeds it.
class PcKeyboard {
 public:
  using Emit = std::function<void(const KeyEvent&)>;

  // What a character key typed, where the front end knows it.
  struct Typed {
    static constexpr int usLayout = -1;
    // The code page 437 code of the character (0: one outside code page 437, which queues
    // nothing), or usLayout: the key's US-layout character with Shift and CapsLock applied.
    int character = usLayout;
    // The ASCII character of the key without Shift on the layout in use, by which Ctrl and
    // Alt act; 0: the key's US-layout one.
    char base = 0;
  };

  // Gives the events of a key going down, repeating, coming up or both at once, with the
  // modifiers (modifierBits) in effect as the front end knows them; for a character key,
  // `typed` says what it typed where the front end knows it.
  void report(PcKey key, std::uint8_t modifiers, KeyAction action, const Emit& emit) {
    report(key, modifiers, action, Typed{}, emit);
  }
  void report(PcKey key, std::uint8_t modifiers, KeyAction action, Typed typed, const Emit& emit);

  // Releases every key known to be down, the modifier keys last: for a front end that lost
  // sight of the keyboard (a window that lost the focus).
  void releaseAll(const Emit& emit);

  struct Key;  // what the keyboard knows of a key: its make code, kind and characters

 private:
  void events(const Key& key, std::uint8_t modifiers, KeyAction action, std::uint8_t character,
              char base, const Emit& emit);
  void pause(std::uint8_t modifiers, KeyAction action, const Emit& emit);
  std::uint8_t shiftState(const Key& key, std::uint8_t modifiers) const noexcept;
  void noteHeld(const Key& key, std::uint8_t modifiers, KeyAction action) noexcept;

  std::uint8_t held_ = 0;   // the modifier keys held, as their presses and releases said
  std::uint8_t locks_ = 0;  // the locks, as the last key reported them
  bool insert_ = false;     // the insert state: on after an odd number of Ins presses
  std::array<std::uint64_t, 4> down_{};  // keys down, a bit each: make code, +128 if grey
};

}  // namespace quillmor
