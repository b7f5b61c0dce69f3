#pragma once
// The keys that terminals send as sequences, dialect by dialect: the data KeyDecoder reads.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "platform/keys/PcKeyboard.hpp"

namespace quillmor::terminalKeys {

// Modifier bits as terminals encode them: a modifier parameter is 1 + these bits (xterm, and
// kitty with its locks). They are the PC keyboard's, so they pass through as they come.
inline constexpr std::uint8_t shift = 1;
inline constexpr std::uint8_t alt = 2;
inline constexpr std::uint8_t ctrl = 4;
inline constexpr std::uint8_t capsLock = 64;
inline constexpr std::uint8_t numLock = 128;
inline constexpr std::uint8_t known = shift | alt | ctrl | capsLock | numLock;
static_assert(shift == modifierBits::shift && alt == modifierBits::alt &&
              ctrl == modifierBits::ctrl && capsLock == modifierBits::capsLock &&
              numLock == modifierBits::numLock);

// A key as a sequence names it: by a number, a final byte or a code point, with the modifiers
// the sequence implies beyond those it reports.
struct Entry {
  std::uint32_t code;
  PcKey key;
  std::uint8_t modifiers = 0;
};

// Plain bytes: the control bytes of keys (the Ctrl+letter bytes aside) and DEL. Esc stands
// for the Esc key.
inline constexpr Entry controlBytes[] = {
    {0x00, PcKey::digit2, ctrl},
    {0x08, PcKey::backspace},
    {0x09, PcKey::tab},
    {0x0D, PcKey::enter},
    {0x1B, PcKey::esc},
    {0x1C, PcKey::backslash, ctrl},
    {0x1D, PcKey::rightBracket, ctrl},
    {0x1E, PcKey::digit6, ctrl},
    {0x1F, PcKey::minus, ctrl},
    {0x7F, PcKey::backspace},
};
// Without real key reports Ctrl+S stands in for the pause key, Ctrl+NumLock.
inline constexpr Entry ctrlSAsPause = {0x13, PcKey::numLock, ctrl};

namespace xterm {
// The finals that CSI and SS3 share: the cursor keys, Home, End, keypad 5 and F1-F4. After CSI
// a first parameter above 1 makes them no key (a cursor position report, say); so too Z.
inline constexpr Entry cursorFinals[] = {
    {'A', PcKey::up},   {'B', PcKey::down}, {'C', PcKey::right},        {'D', PcKey::left},
    {'H', PcKey::home}, {'F', PcKey::end},  {'E', PcKey::keypadCentre}, {'P', PcKey::f1},
    {'Q', PcKey::f2},   {'R', PcKey::f3},   {'S', PcKey::f4},
};
inline constexpr Entry backTab = {'Z', PcKey::tab, shift};
// CSI number ~, with the modifiers as its second parameter.
inline constexpr Entry tildeNumbers[] = {
    {1, PcKey::home},     {2, PcKey::ins},  {3, PcKey::del},  {4, PcKey::end},  {5, PcKey::pageUp},
    {6, PcKey::pageDown}, {7, PcKey::home}, {8, PcKey::end},  {11, PcKey::f1},  {12, PcKey::f2},
    {13, PcKey::f3},      {14, PcKey::f4},  {15, PcKey::f5},  {17, PcKey::f6},  {18, PcKey::f7},
    {19, PcKey::f8},      {20, PcKey::f9},  {21, PcKey::f10}, {23, PcKey::f11}, {24, PcKey::f12},
};
// CSI 27 ; modifiers ; code ~ (modifyOtherKeys): the key of a code point, as kitty names it.
inline constexpr std::uint32_t modifyOtherKeys = 27;
// SS3 finals of the keypad in application mode.
inline constexpr Entry applicationKeypad[] = {
    {'M', PcKey::keypadEnter}, {'j', PcKey::keypadMultiply}, {'k', PcKey::keypadPlus},
    {'m', PcKey::keypadMinus}, {'n', PcKey::keypadPoint},    {'o', PcKey::keypadDivide},
    {'p', PcKey::keypad0},     {'q', PcKey::keypad1},        {'r', PcKey::keypad2},
    {'s', PcKey::keypad3},     {'t', PcKey::keypad4},        {'u', PcKey::keypad5},
    {'v', PcKey::keypad6},     {'w', PcKey::keypad7},        {'x', PcKey::keypad8},
    {'y', PcKey::keypad9},
};
}  // namespace xterm

namespace rxvt {
// CSI a-d, without parameters: Shift with an arrow.
inline constexpr Entry shiftArrows[] = {
    {'a', PcKey::up, shift},
    {'b', PcKey::down, shift},
    {'c', PcKey::right, shift},
    {'d', PcKey::left, shift},
};
// SS3 a-d: Ctrl with an arrow.
inline constexpr Entry ctrlArrows[] = {
    {'a', PcKey::up, ctrl},
    {'b', PcKey::down, ctrl},
    {'c', PcKey::right, ctrl},
    {'d', PcKey::left, ctrl},
};
// CSI number ^ / @ / $, with no second parameter: a "~" key with Ctrl, Ctrl+Shift, Shift.
struct ModifierFinal {
  std::uint8_t final;
  std::uint8_t modifiers;
};
inline constexpr ModifierFinal modifierFinals[] = {
    {'^', ctrl},
    {'@', ctrl | shift},
    {'$', shift},
};
// CSI number ~ for Shift+F3 to Shift+F10 (the Linux console's too).
inline constexpr Entry shiftFunctionKeys[] = {
    {25, PcKey::f3, shift}, {26, PcKey::f4, shift}, {28, PcKey::f5, shift}, {29, PcKey::f6, shift},
    {31, PcKey::f7, shift}, {32, PcKey::f8, shift}, {33, PcKey::f9, shift}, {34, PcKey::f10, shift},
};
}  // namespace rxvt

namespace linuxConsole {
// Esc [ [ A-E.
inline constexpr Entry functionKeys[] = {
    {'A', PcKey::f1}, {'B', PcKey::f2}, {'C', PcKey::f3}, {'D', PcKey::f4}, {'E', PcKey::f5},
};
}  // namespace linuxConsole

namespace kitty {
// CSI code u: the keys that give a control code.
inline constexpr Entry controlKeys[] = {
    {9, PcKey::tab},       {13, PcKey::enter},      {27, PcKey::esc},
    {8, PcKey::backspace}, {127, PcKey::backspace},
};
// CSI code u: the keys kitty names by code points of the private-use area. The others there
// (F13 and up, media keys, Hyper, Meta, ...) are no keys of the PC keyboard.
inline constexpr std::uint32_t privateUseFirst = 0xE000;
inline constexpr std::uint32_t privateUseLast = 0xF8FF;
inline constexpr Entry functionalKeys[] = {
    {57358, PcKey::capsLock},       {57359, PcKey::scrollLock},  {57360, PcKey::numLock},
    {57361, PcKey::printScreen},    {57362, PcKey::pause},       {57363, PcKey::menu},
    {57399, PcKey::keypad0},        {57400, PcKey::keypad1},     {57401, PcKey::keypad2},
    {57402, PcKey::keypad3},        {57403, PcKey::keypad4},     {57404, PcKey::keypad5},
    {57405, PcKey::keypad6},        {57406, PcKey::keypad7},     {57407, PcKey::keypad8},
    {57408, PcKey::keypad9},        {57409, PcKey::keypadPoint}, {57410, PcKey::keypadDivide},
    {57411, PcKey::keypadMultiply}, {57412, PcKey::keypadMinus}, {57413, PcKey::keypadPlus},
    {57414, PcKey::keypadEnter},    {57417, PcKey::keypadLeft},  {57418, PcKey::keypadRight},
    {57419, PcKey::keypadUp},       {57420, PcKey::keypadDown},  {57421, PcKey::keypadPageUp},
    {57422, PcKey::keypadPageDown}, {57423, PcKey::keypadHome},  {57424, PcKey::keypadEnd},
    {57425, PcKey::keypadIns},      {57426, PcKey::keypadDel},   {57427, PcKey::keypadCentre},
    {57441, PcKey::leftShift},      {57442, PcKey::leftCtrl},    {57443, PcKey::leftAlt},
    {57444, PcKey::leftLogo},       {57447, PcKey::rightShift},  {57448, PcKey::rightCtrl},
    {57449, PcKey::rightAlt},       {57450, PcKey::rightLogo},
};
}  // namespace kitty

// Tables indexed by code, for a lookup in one step.
struct Found {
  bool found = false;
  PcKey key = PcKey::unplaced;
  std::uint8_t modifiers = 0;
};

template <std::size_t Size>
class KeyIndex {
 public:
  // The entries of all the tables, whose codes lie in [first, first + Size) and differ.
  constexpr KeyIndex(std::uint32_t first, std::initializer_list<std::span<const Entry>> tables)
      : first_(first) {
    for (const std::span<const Entry> table : tables) {
      for (const Entry& entry : table) {
        if (entry.code < first || entry.code - first >= Size) throw "code outside the index";
        Found& slot = slots_[entry.code - first];
        if (slot.found) throw "code twice in the index";
        slot = Found{true, entry.key, entry.modifiers};
      }
    }
  }
  constexpr const Found& find(std::uint32_t code) const noexcept {
    return code - first_ < Size ? slots_[code - first_] : none_;
  }

 private:
  std::uint32_t first_;
  std::array<Found, Size> slots_{};
  Found none_{};
};

}  // namespace quillmor::terminalKeys
