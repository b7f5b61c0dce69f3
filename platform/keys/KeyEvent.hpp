#pragma once
#include <cstdint>

namespace quillmor {

// A key as it waits in the key queue: a character key (character 1-255, code its scan code)
// or a key without a character (character 0, code its extended key code).
struct PendingKey {
  std::uint8_t character = 0;
  std::uint8_t code = 0;
  friend bool operator==(const PendingKey&, const PendingKey&) = default;
};

// Shift state bits, as the PC keyboard reports them.
namespace shiftBits {
inline constexpr std::uint8_t rightShift = 0x01;
inline constexpr std::uint8_t leftShift = 0x02;
inline constexpr std::uint8_t ctrl = 0x04;
inline constexpr std::uint8_t alt = 0x08;
inline constexpr std::uint8_t scrollLock = 0x10;
inline constexpr std::uint8_t numLock = 0x20;
inline constexpr std::uint8_t capsLock = 0x40;
inline constexpr std::uint8_t insert = 0x80;
}  // namespace shiftBits

// PC keyboard make codes (scan code set 1). A grey key sends the extended prefix before its
// code, which it shares with a key of the keypad or the main block (grey Home and keypad 7,
// right Ctrl and left Ctrl, keypad Enter and Enter); the release code is make | releaseBit.
namespace scanCodes {
inline constexpr std::uint8_t releaseBit = 0x80;
inline constexpr std::uint8_t extendedPrefix = 0xE0;
// Starts the Pause key's sequence, sent with Ctrl and NumLock codes that no key sends so.
inline constexpr std::uint8_t pausePrefix = 0xE1;
// No key: a character typed on a key whose place is unknown.
inline constexpr std::uint8_t none = 0;
inline constexpr std::uint8_t esc = 1;
inline constexpr std::uint8_t backspace = 14;
inline constexpr std::uint8_t tab = 15;
inline constexpr std::uint8_t enter = 28;
inline constexpr std::uint8_t keypadEnter = enter;  // grey
inline constexpr std::uint8_t ctrl = 29;            // grey: right Ctrl
inline constexpr std::uint8_t leftShift = 42;
inline constexpr std::uint8_t keypadDivide = 53;  // grey; the / key without the prefix
inline constexpr std::uint8_t rightShift = 54;
inline constexpr std::uint8_t keypadMultiply = 55;
inline constexpr std::uint8_t printScreen = keypadMultiply;  // grey
inline constexpr std::uint8_t alt = 56;                      // grey: right Alt
inline constexpr std::uint8_t space = 57;
inline constexpr std::uint8_t capsLock = 58;
inline constexpr std::uint8_t f1 = 59;  // F1-F10 follow one another
inline constexpr std::uint8_t f10 = 68;
inline constexpr std::uint8_t numLock = 69;
inline constexpr std::uint8_t scrollLock = 70;  // grey: the break key, Ctrl+Pause
// The cursor and editing keys are grey; without the prefix they are the keypad's.
inline constexpr std::uint8_t home = 71;
inline constexpr std::uint8_t up = 72;
inline constexpr std::uint8_t pageUp = 73;
inline constexpr std::uint8_t keypadMinus = 74;
inline constexpr std::uint8_t left = 75;
inline constexpr std::uint8_t keypad5 = 76;
inline constexpr std::uint8_t right = 77;
inline constexpr std::uint8_t keypadPlus = 78;
inline constexpr std::uint8_t end = 79;
inline constexpr std::uint8_t down = 80;
inline constexpr std::uint8_t pageDown = 81;
inline constexpr std::uint8_t ins = 82;
inline constexpr std::uint8_t del = 83;
inline constexpr std::uint8_t key102 = 86;  // the 102-key keyboard's key beside left Shift
inline constexpr std::uint8_t f11 = 87;
inline constexpr std::uint8_t f12 = 88;
inline constexpr std::uint8_t leftLogo = 91;   // grey
inline constexpr std::uint8_t rightLogo = 92;  // grey
inline constexpr std::uint8_t menu = 93;       // grey
}  // namespace scanCodes

// One event from the keyboard: a make code, a release code (make | 0x80) or the extended
// prefix, with the shift state at that moment. A make that the platform would queue carries
// the key it becomes (hasKey).
struct KeyEvent {
  std::uint8_t code = 0;
  std::uint8_t shift = 0;
  bool hasKey = false;
  PendingKey key{};
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// Sees every key event before the platform's own handling; true takes the event away.
class KeyHook {
 public:
  virtual bool keyboardHook(std::uint8_t code, std::uint8_t shift) = 0;
  // Whether the keys it has seen hold the show (a pause), counting one it has not yet acted on.
  virtual bool holdsShow() const noexcept { return false; }

 protected:
  ~KeyHook() = default;
};

}  // namespace quillmor
