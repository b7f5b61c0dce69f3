#pragma once
// Keyboard events as the tests of the key decoder and the PC keyboard expect them, and the
// names of their table cases.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "platform/keys/KeyEvent.hpp"

namespace quillmor {

inline void PrintTo(const KeyEvent& e, std::ostream* os) {
  char text[64];
  std::snprintf(text, sizeof text, "{code %u shift 0x%02X%s}", e.code, e.shift,
                e.hasKey ? "" : " no key");
  *os << text;
  if (e.hasKey) *os << " key {" << int{e.key.character} << ", " << int{e.key.code} << "}";
}

namespace keyEvents {

using Events = std::vector<KeyEvent>;

inline constexpr std::uint8_t none = 0;
inline constexpr std::uint8_t shiftL = shiftBits::leftShift;
inline constexpr std::uint8_t shiftR = shiftBits::rightShift;
inline constexpr std::uint8_t ctrl = shiftBits::ctrl;
inline constexpr std::uint8_t alt = shiftBits::alt;
inline constexpr std::uint8_t caps = shiftBits::capsLock;
inline constexpr std::uint8_t num = shiftBits::numLock;
inline constexpr std::uint8_t scroll = shiftBits::scrollLock;
inline constexpr std::uint8_t ins = shiftBits::insert;

// Modifiers as a front end reports them.
inline constexpr std::uint8_t mShift = modifierBits::shift;
inline constexpr std::uint8_t mAlt = modifierBits::alt;
inline constexpr std::uint8_t mCtrl = modifierBits::ctrl;
inline constexpr std::uint8_t mCaps = modifierBits::capsLock;
inline constexpr std::uint8_t mNum = modifierBits::numLock;
inline constexpr std::uint8_t mScroll = modifierBits::scrollLock;

inline Events operator+(Events a, const Events& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline KeyEvent makeWith(std::uint8_t code, std::uint8_t shift, PendingKey key) {
  return KeyEvent{code, shift, true, key};
}
inline KeyEvent makeOnly(std::uint8_t code, std::uint8_t shift) {
  return KeyEvent{code, shift, false, {}};
}
inline KeyEvent release(std::uint8_t code, std::uint8_t shift) {
  return KeyEvent{static_cast<std::uint8_t>(code | 0x80), shift, false, {}};
}
inline KeyEvent prefix(std::uint8_t shift) {
  return KeyEvent{0xE0, shift, false, {}};
}

// A key without real releases: its make and at once its release.
inline Events stroke(std::uint8_t code, std::uint8_t shift, PendingKey key) {
  return {makeWith(code, shift, key), release(code, shift)};
}
inline Events strokeNoKey(std::uint8_t code, std::uint8_t shift) {
  return {makeOnly(code, shift), release(code, shift)};
}
// A grey key: each of its events follows the extended prefix.
inline Events greyStroke(std::uint8_t code, std::uint8_t shift, PendingKey key) {
  return {prefix(shift), makeWith(code, shift, key), prefix(shift), release(code, shift)};
}
inline PendingKey ext(std::uint8_t code) {
  return PendingKey{0, code};
}
inline PendingKey chr(std::uint8_t character, std::uint8_t scan) {
  return PendingKey{character, scan};
}

// The codes of the events alone, in order.
inline std::vector<std::uint8_t> codes(const Events& events) {
  std::vector<std::uint8_t> out;
  for (const KeyEvent& e : events) out.push_back(e.code);
  return out;
}

// A test name from a case's description: its letters and digits, the rest as underscores.
template <typename Case>
std::string caseName(const testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* p = info.param.name; *p != '\0'; ++p) {
    const char c = *p;
    name += (std::isalnum(static_cast<unsigned char>(c)) != 0) ? c : '_';
  }
  return name;
}

}  // namespace keyEvents
}  // namespace quillmor
