/*
 * Plays key reports, as a front end would send them, into a PcKeyboard and compares the emitted
 * events with tables of expected ones. A report names a key, the modifiers and an action; an event
 * carries a make or release code, the shift state and possibly a key code. Single rows cover
 * special keys and sequences, while three further tables cover the character, function and
 * navigation keys. The keyboard remembers held keys and the insert state between reports, so the
 * order within a row matters, and releaseAll is tested on what a row leaves held. A last test
 * checks that the tables together name every key.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "platform/keys/PcKeyboard.hpp"
#include "tests/KeyEvents.hpp"

namespace quillmor {
namespace {

using namespace keyEvents;
using Typed = PcKeyboard::Typed;

// A stroke is a press and its release in one report, for a front end that doesn't tell them apart.
// Two constants are spelled differently from their actions because stroke and release are, in
// these tables, calls that build events.
constexpr KeyAction strokeIt = KeyAction::stroke;
constexpr KeyAction press = KeyAction::press;
constexpr KeyAction repeat = KeyAction::repeat;
constexpr KeyAction up = KeyAction::release;

// One call of PcKeyboard::report, with defaults that let a row name just the key. The default
// Typed differs from Typed{0, 0}: with the default, E types its US-layout character, while
// Typed{0, 0} says that the typed character has no code, and the stroke then gives no key.
struct Report {
  PcKey key;
  // The state after the event: left Shift is pressed with mShift and released with 0. mShift
  // doesn't tell left from right; the keyboard learns the side from the Shift keys' own reports
  // and shows the left one if it knows of none.
  std::uint8_t modifiers = 0;
  KeyAction action = strokeIt;
  Typed typed{};
};

// The Pause key's sequence, all of it sent when the key goes down.
Events pauseSequence(std::uint8_t shift) {
  // The whole sequence consists of makeOnly events, so none of it yields a key code. A repeat or
  // release report of Pause adds nothing, which is why its press, repeat and release expect the
  // same six events as a stroke.
  Events events;
  for (const std::uint8_t code :
       std::initializer_list<std::uint8_t>{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5})
    events.push_back(makeOnly(code, shift));
  return events;
}

// A grey key's code is preceded by a prefix event, at the press and again at the release, and both
// events show the same shift state. Without its prefix the event would look like that of the
// keypad key sharing the code.
Events greyPress(std::uint8_t code, std::uint8_t shift) {
  return {prefix(shift), makeOnly(code, shift)};
}
Events greyRelease(std::uint8_t code, std::uint8_t shift) {
  return {prefix(shift), release(code, shift)};
}
// For grey keys that send their codes but type nothing, such as PrintScreen without Ctrl;
// greyStroke is the counterpart for those that give a key.
Events greyStrokeNoKey(std::uint8_t code, std::uint8_t shift) {
  return greyPress(code, shift) + greyRelease(code, shift);
}

// A row's reports are played in order on one keyboard, so later reports can test what earlier ones
// left behind. The name becomes part of the test's name, which must be unique within the suite.
struct Case {
  const char* name;
  std::vector<Report> reports;
  Events want;
};

// In chr(character, code) the second number stays that of the physical key even when the layout
// moves the character: Q typed as 'a' with Ctrl gives chr(1, 16). Alt with a digit gives 118 plus
// the make code of that digit's US key: 1 has make code 2 and gives 120. With Typed{'&', '7'} the
// second field decides, so the key with make code 2 gives 126, from 8 + 118. A modifier key's own
// event shows the state before it: left Shift goes down with none and comes up with shiftL.
const std::vector<Case> cases = {
    // Character keys: US-layout characters with Shift and CapsLock, or what the front end typed
    {"letter", {{PcKey::a}}, stroke(30, none, chr('a', 30))},
    {"shift+letter", {{PcKey::a, mShift}}, stroke(30, shiftL, chr('A', 30))},
    {"capslock letter", {{PcKey::z, mCaps}}, stroke(44, caps, chr('Z', 44))},
    {"capslock shift+letter",
     {{PcKey::z, mCaps | mShift}},
     stroke(44, caps | shiftL, chr('z', 44))},
    {"capslock leaves digits", {{PcKey::digit1, mCaps}}, stroke(2, caps, chr('1', 2))},
    {"shift+digit", {{PcKey::digit1, mShift}}, stroke(2, shiftL, chr('!', 2))},
    {"shift+quote", {{PcKey::quote, mShift}}, stroke(40, shiftL, chr('"', 40))},
    {"key 102", {{PcKey::key102}}, stroke(86, none, chr('\\', 86))},
    {"shift+key 102", {{PcKey::key102, mShift}}, stroke(86, shiftL, chr('|', 86))},
    {"typed character", {{PcKey::e, 0, strokeIt, Typed{130, 0}}}, stroke(18, none, chr(130, 18))},
    {"typed character outside code page 437",
     {{PcKey::e, 0, strokeIt, Typed{0, 0}}},
     strokeNoKey(18, none)},
    {"unplaced typed character",
     {{PcKey::unplaced, 0, strokeIt, Typed{176, 0}}},
     stroke(0, none, chr(176, 0))},
    {"unplaced without a character", {{PcKey::unplaced}}, strokeNoKey(0, none)},
    {"space", {{PcKey::space}}, stroke(57, none, chr(' ', 57))},
    {"ctrl+space", {{PcKey::space, mCtrl}}, stroke(57, ctrl, chr(' ', 57))},
    {"alt+space", {{PcKey::space, mAlt}}, stroke(57, alt, chr(' ', 57))},
    // Ctrl with a character key
    {"ctrl+a", {{PcKey::a, mCtrl}}, stroke(30, ctrl, chr(1, 30))},
    {"ctrl+shift+z", {{PcKey::z, mCtrl | mShift}}, stroke(44, ctrl | shiftL, chr(26, 44))},
    {"ctrl+2 gives code 0", {{PcKey::digit2, mCtrl}}, stroke(3, ctrl, ext(3))},
    {"ctrl+6", {{PcKey::digit6, mCtrl}}, stroke(7, ctrl, chr(30, 7))},
    {"ctrl+minus", {{PcKey::minus, mCtrl}}, stroke(12, ctrl, chr(31, 12))},
    {"ctrl+left bracket", {{PcKey::leftBracket, mCtrl}}, stroke(26, ctrl, chr(27, 26))},
    {"ctrl+right bracket", {{PcKey::rightBracket, mCtrl}}, stroke(27, ctrl, chr(29, 27))},
    {"ctrl+backslash", {{PcKey::backslash, mCtrl}}, stroke(43, ctrl, chr(28, 43))},
    {"ctrl+1 gives no key", {{PcKey::digit1, mCtrl}}, strokeNoKey(2, ctrl)},
    {"ctrl acts by the layout's character",
     {{PcKey::q, mCtrl, strokeIt, Typed{'a', 'a'}}},
     stroke(16, ctrl, chr(1, 16))},
    // Alt with a character key
    {"alt+a", {{PcKey::a, mAlt}}, stroke(30, alt, ext(30))},
    {"alt+1", {{PcKey::digit1, mAlt}}, stroke(2, alt, ext(120))},
    {"alt+9", {{PcKey::digit9, mAlt}}, stroke(10, alt, ext(128))},
    {"alt+0", {{PcKey::digit0, mAlt}}, stroke(11, alt, ext(129))},
    {"alt+minus", {{PcKey::minus, mAlt}}, stroke(12, alt, ext(130))},
    {"alt+equals", {{PcKey::equals, mAlt}}, stroke(13, alt, ext(131))},
    {"alt+punctuation gives a 101-key code", {{PcKey::backquote, mAlt}}, stroke(41, alt, ext(41))},
    {"alt with the layout's digit",
     {{PcKey::digit1, mAlt, strokeIt, Typed{'&', '7'}}},
     stroke(2, alt, ext(126))},
    {"ctrl+alt+a gives no key", {{PcKey::a, mCtrl | mAlt}}, strokeNoKey(30, ctrl | alt)},
    {"alt+unplaced gives no key",
     {{PcKey::unplaced, mAlt, strokeIt, Typed{130, 0}}},
     strokeNoKey(0, alt)},
    // Esc, Backspace, Tab, Enter
    {"esc", {{PcKey::esc}}, stroke(1, none, chr(27, 1))},
    {"ctrl+esc", {{PcKey::esc, mCtrl}}, stroke(1, ctrl, chr(27, 1))},
    {"alt+esc", {{PcKey::esc, mAlt}}, stroke(1, alt, ext(1))},
    {"backspace", {{PcKey::backspace}}, stroke(14, none, chr(8, 14))},
    {"ctrl+backspace", {{PcKey::backspace, mCtrl}}, stroke(14, ctrl, chr(127, 14))},
    {"alt+backspace", {{PcKey::backspace, mAlt}}, stroke(14, alt, ext(14))},
    {"tab", {{PcKey::tab}}, stroke(15, none, chr(9, 15))},
    {"shift+tab", {{PcKey::tab, mShift}}, stroke(15, shiftL, ext(15))},
    {"ctrl+tab", {{PcKey::tab, mCtrl}}, stroke(15, ctrl, ext(148))},
    {"alt+tab", {{PcKey::tab, mAlt}}, stroke(15, alt, ext(165))},
    {"enter", {{PcKey::enter}}, stroke(28, none, chr(13, 28))},
    {"ctrl+enter", {{PcKey::enter, mCtrl}}, stroke(28, ctrl, chr(10, 28))},
    {"alt+enter", {{PcKey::enter, mAlt}}, stroke(28, alt, ext(28))},
    {"keypad enter is grey", {{PcKey::keypadEnter}}, greyStroke(28, none, chr(13, 28))},
    {"ctrl+keypad enter", {{PcKey::keypadEnter, mCtrl}}, greyStroke(28, ctrl, chr(10, 28))},
    // PrintScreen, the locks, Pause and break
    {"printscreen gives no key", {{PcKey::printScreen}}, greyStrokeNoKey(55, none)},
    {"ctrl+printscreen", {{PcKey::printScreen, mCtrl}}, greyStroke(55, ctrl, ext(114))},
    {"ctrl+alt+printscreen", {{PcKey::printScreen, mCtrl | mAlt}}, greyStrokeNoKey(55, ctrl | alt)},
    {"capslock", {{PcKey::capsLock, mCaps}}, strokeNoKey(58, caps)},
    {"scrolllock on", {{PcKey::a, mScroll}}, stroke(30, scroll, chr('a', 30))},
    {"ins turns the insert state on and off at its presses",
     {{PcKey::ins, 0, press},
      {PcKey::ins, 0, repeat},
      {PcKey::ins, 0, up},
      {PcKey::a},
      {PcKey::keypadIns},
      {PcKey::a}},
     Events{prefix(none), makeWith(82, none, ext(82)), prefix(ins), makeWith(82, ins, ext(82))} +
         greyRelease(82, ins) + stroke(30, ins, chr('a', 30)) + stroke(82, ins, ext(82)) +
         stroke(30, none, chr('a', 30))},
    {"keypad 0 with numlock leaves the insert state",
     {{PcKey::keypad0, mNum}, {PcKey::a}},
     stroke(82, num, chr('0', 82)) + stroke(30, none, chr('a', 30))},
    {"numlock", {{PcKey::numLock}}, strokeNoKey(69, none)},
    {"ctrl+numlock", {{PcKey::numLock, mCtrl}}, strokeNoKey(69, ctrl)},
    {"scrolllock", {{PcKey::scrollLock}}, strokeNoKey(70, none)},
    {"ctrl+scrolllock is the break key", {{PcKey::scrollLock, mCtrl}}, stroke(70, ctrl, ext(0))},
    {"ctrl+alt+scrolllock", {{PcKey::scrollLock, mCtrl | mAlt}}, strokeNoKey(70, ctrl | alt)},
    {"pause stroke", {{PcKey::pause}}, pauseSequence(none)},
    {"pause press, repeat and release",
     {{PcKey::pause, 0, press}, {PcKey::pause, 0, repeat}, {PcKey::pause, 0, up}},
     pauseSequence(none)},
    {"shift+pause", {{PcKey::pause, mShift, press}}, pauseSequence(shiftL)},
    {"ctrl+pause is the grey break key",
     {{PcKey::pause, mCtrl, press}, {PcKey::pause, mCtrl, up}},
     {prefix(ctrl), makeWith(70, ctrl, ext(0)), prefix(ctrl), release(70, ctrl)}},
    {"ctrl+pause stroke", {{PcKey::pause, mCtrl}}, greyStroke(70, ctrl, ext(0))},
    // The keypad, with NumLock (the digits) and without (the cursor keys)
    {"keypad 7", {{PcKey::keypad7}}, stroke(71, none, chr('7', 71))},
    {"keypad 7 with numlock on", {{PcKey::keypad7, mNum}}, stroke(71, num, chr('7', 71))},
    {"keypad 0", {{PcKey::keypad0}}, stroke(82, none, chr('0', 82))},
    {"keypad 1", {{PcKey::keypad1}}, stroke(79, none, chr('1', 79))},
    {"keypad 2", {{PcKey::keypad2}}, stroke(80, none, chr('2', 80))},
    {"keypad 3", {{PcKey::keypad3}}, stroke(81, none, chr('3', 81))},
    {"keypad 4", {{PcKey::keypad4}}, stroke(75, none, chr('4', 75))},
    {"keypad 5", {{PcKey::keypad5}}, stroke(76, none, chr('5', 76))},
    {"keypad 6", {{PcKey::keypad6}}, stroke(77, none, chr('6', 77))},
    {"keypad 8", {{PcKey::keypad8}}, stroke(72, none, chr('8', 72))},
    {"keypad 9", {{PcKey::keypad9}}, stroke(73, none, chr('9', 73))},
    {"keypad point", {{PcKey::keypadPoint}}, stroke(83, none, chr('.', 83))},
    {"ctrl+keypad digit gives no key", {{PcKey::keypad1, mCtrl}}, strokeNoKey(79, ctrl)},
    {"alt+keypad digit gives no key", {{PcKey::keypad1, mAlt}}, strokeNoKey(79, alt)},
    {"keypad divide is grey", {{PcKey::keypadDivide}}, greyStroke(53, none, chr('/', 53))},
    {"keypad multiply", {{PcKey::keypadMultiply}}, stroke(55, none, chr('*', 55))},
    {"keypad minus", {{PcKey::keypadMinus}}, stroke(74, none, chr('-', 74))},
    {"keypad plus", {{PcKey::keypadPlus}}, stroke(78, none, chr('+', 78))},
    {"ctrl+keypad plus gives no key", {{PcKey::keypadPlus, mCtrl}}, strokeNoKey(78, ctrl)},
    {"keypad 5 without numlock", {{PcKey::keypadCentre}}, strokeNoKey(76, none)},
    // Modifier keys: their own group shows the state before the event
    {"left shift held",
     {{PcKey::leftShift, mShift, press},
      {PcKey::a, mShift, press},
      {PcKey::a, mShift, up},
      {PcKey::leftShift, 0, up}},
     {makeOnly(42, none), makeWith(30, shiftL, chr('A', 30)), release(30, shiftL),
      release(42, shiftL)}},
    {"right shift held",
     {{PcKey::rightShift, mShift, press}, {PcKey::a, mShift, press}},
     {makeOnly(54, none), makeWith(30, shiftR, chr('A', 30))}},
    {"both shifts held",
     {{PcKey::leftShift, mShift, press},
      {PcKey::rightShift, mShift, press},
      {PcKey::a, mShift, press}},
     {makeOnly(42, none), makeOnly(54, shiftL), makeWith(30, shiftL | shiftR, chr('A', 30))}},
    {"shift auto-repeat",
     {{PcKey::leftShift, mShift, press}, {PcKey::leftShift, mShift, repeat}},
     {makeOnly(42, none), makeOnly(42, shiftL)}},
    {"a held shift whose release went unseen is forgotten",
     {{PcKey::rightShift, mShift, press}, {PcKey::a, 0, press}, {PcKey::a, mShift, press}},
     {makeOnly(54, none), makeWith(30, none, chr('a', 30)), makeWith(30, shiftL, chr('A', 30))}},
    {"shift stroke",
     {{PcKey::leftShift, mShift}, {PcKey::a, mShift}},
     strokeNoKey(42, none) + stroke(30, shiftL, chr('A', 30))},
    {"ctrl+numlock with real modifier events",
     {{PcKey::leftCtrl, mCtrl, press},
      {PcKey::numLock, mCtrl, press},
      {PcKey::numLock, mCtrl, up},
      {PcKey::leftCtrl, 0, up}},
     {makeOnly(29, none), makeOnly(69, ctrl), release(69, ctrl), release(29, ctrl)}},
    {"right ctrl is grey",
     {{PcKey::rightCtrl, mCtrl, press}, {PcKey::rightCtrl, 0, up}},
     greyPress(29, none) + greyRelease(29, ctrl)},
    {"left alt",
     {{PcKey::leftAlt, mAlt, press}, {PcKey::x, mAlt, press}, {PcKey::leftAlt, 0, up}},
     {makeOnly(56, none), makeWith(45, alt, ext(45)), release(56, alt)}},
    {"right alt is grey",
     {{PcKey::rightAlt, mAlt, press}, {PcKey::rightAlt, 0, up}},
     greyPress(56, none) + greyRelease(56, alt)},
    {"left logo", {{PcKey::leftLogo}}, greyStrokeNoKey(91, none)},
    {"right logo", {{PcKey::rightLogo}}, greyStrokeNoKey(92, none)},
    {"menu", {{PcKey::menu}}, greyStrokeNoKey(93, none)},
    {"a logo key keeps shift held",
     {{PcKey::leftShift, mShift, press}, {PcKey::leftLogo, 0, press}, {PcKey::a, mShift, press}},
     {makeOnly(42, none), prefix(none), makeOnly(91, none), makeWith(30, shiftL, chr('A', 30))}},
    // Releases without a press, and repeats
    {"press, repeat and release",
     {{PcKey::a, 0, press}, {PcKey::a, 0, repeat}, {PcKey::a, 0, up}},
     {makeWith(30, none, chr('a', 30)), makeWith(30, none, chr('a', 30)), release(30, none)}},
    {"grey press and release",
     {{PcKey::up, 0, press}, {PcKey::up, 0, up}},
     {prefix(none), makeWith(72, none, ext(72)), prefix(none), release(72, none)}},
};

// The keyboard comes in by reference and keeps its state, so consecutive calls continue one
// session; pass a new one where that would matter. Events are collected in the order in which they
// are emitted, across report boundaries, so a report that emits nothing leaves no trace in the
// result.
Events play(PcKeyboard& keyboard, const std::vector<Report>& reports) {
  Events got;
  const PcKeyboard::Emit emit = [&](const KeyEvent& e) { got.push_back(e); };
  for (const Report& r : reports) keyboard.report(r.key, r.modifiers, r.action, r.typed, emit);
  return got;
}

class PcKeyboardTable : public testing::TestWithParam<Case> {};

TEST_P(PcKeyboardTable, GivesEvents) {
  // A new keyboard per row, since a key left down or a changed insert state would alter the events
  // of the next row.
  PcKeyboard keyboard;
  EXPECT_EQ(play(keyboard, GetParam().reports), GetParam().want);
}

// Makes each row a test of its own, so one row can be run or fail alone. A new row in cases needs
// no other change.
INSTANTIATE_TEST_SUITE_P(Keys, PcKeyboardTable, testing::ValuesIn(cases), caseName<Case>);

// Every character key: its make code and its US-layout characters, without and with Shift.
struct CharacterKey {
  PcKey key;
  std::uint8_t make;
  char plain;
  char shifted;
};

// key102 repeats the two characters of the backslash key, the one pair that two rows share.
// Lookups from character to key therefore have to treat it apart.
const std::vector<CharacterKey> characterKeys = {
    {PcKey::digit1, 2, '1', '!'},       {PcKey::digit2, 3, '2', '@'},
    {PcKey::digit3, 4, '3', '#'},       {PcKey::digit4, 5, '4', '$'},
    {PcKey::digit5, 6, '5', '%'},       {PcKey::digit6, 7, '6', '^'},
    {PcKey::digit7, 8, '7', '&'},       {PcKey::digit8, 9, '8', '*'},
    {PcKey::digit9, 10, '9', '('},      {PcKey::digit0, 11, '0', ')'},
    {PcKey::minus, 12, '-', '_'},       {PcKey::equals, 13, '=', '+'},
    {PcKey::q, 16, 'q', 'Q'},           {PcKey::w, 17, 'w', 'W'},
    {PcKey::e, 18, 'e', 'E'},           {PcKey::r, 19, 'r', 'R'},
    {PcKey::t, 20, 't', 'T'},           {PcKey::y, 21, 'y', 'Y'},
    {PcKey::u, 22, 'u', 'U'},           {PcKey::i, 23, 'i', 'I'},
    {PcKey::o, 24, 'o', 'O'},           {PcKey::p, 25, 'p', 'P'},
    {PcKey::leftBracket, 26, '[', '{'}, {PcKey::rightBracket, 27, ']', '}'},
    {PcKey::a, 30, 'a', 'A'},           {PcKey::s, 31, 's', 'S'},
    {PcKey::d, 32, 'd', 'D'},           {PcKey::f, 33, 'f', 'F'},
    {PcKey::g, 34, 'g', 'G'},           {PcKey::h, 35, 'h', 'H'},
    {PcKey::j, 36, 'j', 'J'},           {PcKey::k, 37, 'k', 'K'},
    {PcKey::l, 38, 'l', 'L'},           {PcKey::semicolon, 39, ';', ':'},
    {PcKey::quote, 40, '\'', '"'},      {PcKey::backquote, 41, '`', '~'},
    {PcKey::backslash, 43, '\\', '|'},  {PcKey::z, 44, 'z', 'Z'},
    {PcKey::x, 45, 'x', 'X'},           {PcKey::c, 46, 'c', 'C'},
    {PcKey::v, 47, 'v', 'V'},           {PcKey::b, 48, 'b', 'B'},
    {PcKey::n, 49, 'n', 'N'},           {PcKey::m, 50, 'm', 'M'},
    {PcKey::comma, 51, ',', '<'},       {PcKey::period, 52, '.', '>'},
    {PcKey::slash, 53, '/', '?'},       {PcKey::space, 57, ' ', ' '},
    {PcKey::key102, 86, '\\', '|'},
};

// Goes both ways: from the key to its events and characters, and from the character back to the
// key and whether it needs Shift.
TEST(PcKeyboard, CharacterKeysTypeTheirUsLayoutCharacters) {
  for (const CharacterKey& k : characterKeys) {
    SCOPED_TRACE(std::string(1, k.plain));
    const auto plain = static_cast<std::uint8_t>(k.plain);
    const auto shifted = static_cast<std::uint8_t>(k.shifted);
    // One keyboard serves both strokes, as a stroke leaves no key down and no character key
    // changes a lasting state.
    PcKeyboard keyboard;
    EXPECT_EQ(play(keyboard, {{k.key}}), stroke(k.make, none, chr(plain, k.make)));
    EXPECT_EQ(play(keyboard, {{k.key, mShift}}), stroke(k.make, shiftL, chr(shifted, k.make)));
    EXPECT_EQ(usCharacter(k.key, false), k.plain);
    EXPECT_EQ(usCharacter(k.key, true), k.shifted);
    if (k.key != PcKey::key102) {  // the US layout types \ and | on the other key
      EXPECT_EQ(usKeystroke(plain).key, k.key);
      EXPECT_FALSE(usKeystroke(plain).shifted);
      // Space types the same character with and without Shift, so the lookup reports it as
      // unshifted and there is no second character to check.
      if (k.shifted != k.plain) {
        EXPECT_EQ(usKeystroke(shifted).key, k.key);
        EXPECT_TRUE(usKeystroke(shifted).shifted);
      }
    }
  }
  // Characters that no key in the table types give unplaced. That includes Esc, though the
  // keyboard has an Esc key, because the lookup covers character keys. The reverse lookup marks a
  // key without a character, such as F1, with 0.
  EXPECT_EQ(usKeystroke(U'\x1B').key, PcKey::unplaced);
  EXPECT_EQ(usKeystroke(U'\x7F').key, PcKey::unplaced);
  EXPECT_EQ(usKeystroke(U'\u00E9').key, PcKey::unplaced);
  EXPECT_EQ(usCharacter(PcKey::f1, false), 0);
}

// F1-F12: the make code and the extended codes alone and with Shift, Ctrl and Alt.
struct FunctionKey {
  PcKey key;
  std::uint8_t make;
  // plain is kept apart from make because the two differ for F11 and F12: F11 has make code 87 but
  // gives 133.
  std::uint8_t plain, shift, ctrl, alt;
};

// F1 to F10 follow a fixed distance from the make code: 25 with Shift, 35 with Ctrl and 45 with
// Alt, so F1 at 59 gives 84, 94 and 104. F11 and F12 break that pattern, each modifier adding 2 to
// the code before it, which is why the codes are listed and not computed.
const std::vector<FunctionKey> functionKeys = {
    {PcKey::f1, 59, 59, 84, 94, 104},     {PcKey::f2, 60, 60, 85, 95, 105},
    {PcKey::f3, 61, 61, 86, 96, 106},     {PcKey::f4, 62, 62, 87, 97, 107},
    {PcKey::f5, 63, 63, 88, 98, 108},     {PcKey::f6, 64, 64, 89, 99, 109},
    {PcKey::f7, 65, 65, 90, 100, 110},    {PcKey::f8, 66, 66, 91, 101, 111},
    {PcKey::f9, 67, 67, 92, 102, 112},    {PcKey::f10, 68, 68, 93, 103, 113},
    {PcKey::f11, 87, 133, 135, 137, 139}, {PcKey::f12, 88, 134, 136, 138, 140},
};

// The shift state and the key code are separate results. When two modifiers are held, the events
// still show both, although just one of them picks the code: Ctrl+Alt+F1 shows ctrl | alt and
// gives 104.
TEST(PcKeyboard, FunctionKeysWithEachModifier) {
  for (const FunctionKey& k : functionKeys) {
    SCOPED_TRACE(int{k.make});
    PcKeyboard keyboard;
    EXPECT_EQ(play(keyboard, {{k.key}}), stroke(k.make, none, ext(k.plain)));
    EXPECT_EQ(play(keyboard, {{k.key, mShift}}), stroke(k.make, shiftL, ext(k.shift)));
    EXPECT_EQ(play(keyboard, {{k.key, mCtrl}}), stroke(k.make, ctrl, ext(k.ctrl)));
    EXPECT_EQ(play(keyboard, {{k.key, mAlt}}), stroke(k.make, alt, ext(k.alt)));
    // Alt wins over Ctrl, Ctrl over Shift.
    EXPECT_EQ(play(keyboard, {{k.key, mCtrl | mAlt}}), stroke(k.make, ctrl | alt, ext(k.alt)));
    EXPECT_EQ(play(keyboard, {{k.key, mShift | mCtrl}}),
              stroke(k.make, shiftL | ctrl, ext(k.ctrl)));
  }
}

// The cursor and editing keys, grey and on the keypad without NumLock: alone their make
// code, with Alt make + 80, with Ctrl a code of their own.
struct NavigationKey {
  // The grey key and its keypad twin share one make code and one set of key codes; the prefix
  // event is what tells them apart.
  PcKey grey;
  PcKey keypad;
  std::uint8_t make;
  std::uint8_t ctrl;
};

// The codes with Ctrl follow no common distance from the make code: Home goes from 71 to 119, Up
// from 72 to 141. They have to be listed, while those with Alt are computed in the test.
const std::vector<NavigationKey> navigationKeys = {
    {PcKey::home, PcKey::keypadHome, 71, 119},
    {PcKey::up, PcKey::keypadUp, 72, 141},
    {PcKey::pageUp, PcKey::keypadPageUp, 73, 132},
    {PcKey::left, PcKey::keypadLeft, 75, 115},
    {PcKey::right, PcKey::keypadRight, 77, 116},
    {PcKey::end, PcKey::keypadEnd, 79, 117},
    {PcKey::down, PcKey::keypadDown, 80, 145},
    {PcKey::pageDown, PcKey::keypadPageDown, 81, 118},
    {PcKey::ins, PcKey::keypadIns, 82, 146},
    {PcKey::del, PcKey::keypadDel, 83, 147},
};

TEST(PcKeyboard, NavigationKeysWithCtrlAndAlt) {
  // Each on a keyboard of its own: Ins turns the insert state.
  const auto playFresh = [](const std::vector<Report>& reports) {
    // On a shared keyboard the first Ins stroke would switch the insert state on, and the next
    // expected events, which show none or a single modifier, would fail on the extra ins bit.
    PcKeyboard keyboard;
    return play(keyboard, reports);
  };
  for (const NavigationKey& k : navigationKeys) {
    SCOPED_TRACE(int{k.make});
    // The sum is an int, so it is cast back to the byte that ext takes. The largest, 83 + 80 = 163
    // for Del, still fits.
    const auto altCode = static_cast<std::uint8_t>(k.make + 80);
    EXPECT_EQ(playFresh({{k.grey}}), greyStroke(k.make, none, ext(k.make)));
    // Shift shows in the state but doesn't change the code of these keys, unlike Ctrl and Alt.
    EXPECT_EQ(playFresh({{k.grey, mShift}}), greyStroke(k.make, shiftL, ext(k.make)));
    EXPECT_EQ(playFresh({{k.grey, mCtrl}}), greyStroke(k.make, ctrl, ext(k.ctrl)));
    EXPECT_EQ(playFresh({{k.grey, mAlt}}), greyStroke(k.make, alt, ext(altCode)));
    EXPECT_EQ(playFresh({{k.keypad}}), stroke(k.make, none, ext(k.make)));
    EXPECT_EQ(playFresh({{k.keypad, mCtrl}}), stroke(k.make, ctrl, ext(k.ctrl)));
    EXPECT_EQ(playFresh({{k.keypad, mAlt}}), stroke(k.make, alt, ext(altCode)));
  }
}

struct ReleaseAllCase {
  const char* name;
  std::vector<Report> reports;
  // Events from the reports themselves are not part of it, so an empty list means that releaseAll
  // had nothing to release.
  Events want;  // the events of releaseAll
};

// Ordinary keys go before modifiers, whatever order they were pressed in: right Alt then Up is
// released as 72, then 56. Each release shows the state just before it, so with both Shifts down
// the left goes first with shiftL | shiftR and the right follows with shiftR alone. Locks from the
// reports stay in the state. A key is known by its place, not its name: pressed as keypad4 and
// released as keypadLeft, it is up again. Plain Pause is not held, but with Ctrl it is the break
// key and needs a release.
const std::vector<ReleaseAllCase> releaseAllCases = {
    {"nothing down", {}, {}},
    {"strokes leave nothing down", {{PcKey::a}, {PcKey::up, mCtrl}}, {}},
    {"a key released", {{PcKey::a, 0, press}, {PcKey::a, 0, up}}, {}},
    {"the keypad key's two names are one key",
     {{PcKey::keypad4, 0, press}, {PcKey::keypadLeft, 0, up}},
     {}},
    {"the pause key is never down", {{PcKey::pause, 0, press}}, {}},
    {"a key with its lock", {{PcKey::a, mCaps, press}}, {release(30, caps)}},
    {"the other keys before the modifiers",
     {{PcKey::leftCtrl, mCtrl, press}, {PcKey::a, mCtrl, press}},
     {release(30, ctrl), release(29, ctrl)}},
    {"grey keys",
     {{PcKey::rightAlt, mAlt, press}, {PcKey::up, mAlt, press}},
     greyRelease(72, alt) + greyRelease(56, alt)},
    {"both shifts",
     {{PcKey::leftShift, mShift, press}, {PcKey::rightShift, mShift, press}},
     {release(42, shiftL | shiftR), release(54, shiftR)}},
    {"the break key",
     {{PcKey::leftCtrl, mCtrl, press}, {PcKey::pause, mCtrl, press}},
     greyRelease(70, ctrl) + Events{release(29, ctrl)}},
};

TEST(PcKeyboard, ReleaseAllReleasesEveryKeyDown) {
  for (const ReleaseAllCase& c : releaseAllCases) {
    SCOPED_TRACE(c.name);
    PcKeyboard keyboard;
    // Only brings the keyboard into the row's state; the events returned are dropped, as the
    // tables above check them.
    play(keyboard, c.reports);
    Events got;
    const PcKeyboard::Emit emit = [&](const KeyEvent& e) { got.push_back(e); };
    keyboard.releaseAll(emit);
    EXPECT_EQ(got, c.want);
    // Emptied so that the next comparison sees the second call alone. That call must emit nothing,
    // or a key would be released twice.
    got.clear();
    keyboard.releaseAll(emit);
    EXPECT_EQ(got, Events{}) << "a second releaseAll";
    // Afterwards no Shift key is held: Shift shows as the left one.
    EXPECT_EQ(play(keyboard, {{PcKey::a, mShift}}), stroke(30, shiftL, chr('A', 30)));
  }
}

// The tables above name every key of the keyboard.
TEST(PcKeyboard, TestsCoverEveryKey) {
  // A set, because many keys appear in several rows and just their presence counts. The releaseAll
  // rows are left out: they show how a key is released, not what it gives.
  std::set<PcKey> named;
  for (const Case& c : cases) {
    for (const Report& r : c.reports) named.insert(r.key);
  }
  for (const CharacterKey& k : characterKeys) named.insert(k.key);
  for (const FunctionKey& k : functionKeys) named.insert(k.key);
  for (const NavigationKey& k : navigationKeys) named.insert({k.grey, k.keypad});
  // Walks the enumerators by number, so PcKey has to run from 0 without gaps up to pcKeyCount. A
  // key added within that range fails here, with its number, until one of the tables names it.
  for (std::size_t i = 0; i < pcKeyCount; ++i)
    EXPECT_EQ(named.count(static_cast<PcKey>(i)), 1u) << "key " << i;
}

}  // namespace
}  // namespace quillmor
