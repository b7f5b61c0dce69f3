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

// PC keyboard scan codes (set 1) that the program's own logic names.
namespace scanCodes {
inline constexpr std::uint8_t releaseBit = 0x80;
inline constexpr std::uint8_t extendedPrefix = 0xE0;
inline constexpr std::uint8_t esc = 1;
inline constexpr std::uint8_t ctrl = 29;
inline constexpr std::uint8_t leftShift = 42;
inline constexpr std::uint8_t rightShift = 54;
inline constexpr std::uint8_t alt = 56;
inline constexpr std::uint8_t capsLock = 58;
inline constexpr std::uint8_t f1 = 59;
inline constexpr std::uint8_t f10 = 68;
inline constexpr std::uint8_t numLock = 69;
inline constexpr std::uint8_t scrollLock = 70;
inline constexpr std::uint8_t up = 72;
inline constexpr std::uint8_t left = 75;
inline constexpr std::uint8_t right = 77;
inline constexpr std::uint8_t down = 80;
inline constexpr std::uint8_t ins = 82;
inline constexpr std::uint8_t f11 = 87;
inline constexpr std::uint8_t f12 = 88;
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

 protected:
  ~KeyHook() = default;
};

}  // namespace quillmor
