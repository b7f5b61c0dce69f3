// The window's keys: SDL's key and text events, as SDL reports them, against the PC keyboard's
// events that they must give.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sdl/SdlKeyEvents.hpp"
#include "tests/KeyEvents.hpp"

namespace quillmor {
namespace {

using namespace keyEvents;

// Zeroing the event first leaves each field not named here at 0. The state follows from the type:
// only SDL_KEYDOWN counts as pressed. The scancode is the place on the keyboard, sym the layout's
// character there, and mod the modifiers SDL reports with the event. The three are independent, so
// a test can put 'z' on the place of Y.
SDL_Event keyEvent(Uint32 type, SDL_Scancode scancode, Uint16 mod, SDL_Keycode sym, bool repeat) {
  SDL_Event event{};
  event.type = type;
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.repeat = repeat ? 1 : 0;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = sym;
  event.key.keysym.mod = mod;
  return event;
}
SDL_Event down(SDL_Scancode scancode, Uint16 mod = 0, SDL_Keycode sym = 0) {
  return keyEvent(SDL_KEYDOWN, scancode, mod, sym, false);
}
// SDL reports auto-repeat as another key-down with the repeat flag set, not as a type of its own.
SDL_Event repeat(SDL_Scancode scancode, Uint16 mod = 0, SDL_Keycode sym = 0) {
  return keyEvent(SDL_KEYDOWN, scancode, mod, sym, true);
}
SDL_Event up(SDL_Scancode scancode, Uint16 mod = 0, SDL_Keycode sym = 0) {
  return keyEvent(SDL_KEYUP, scancode, mod, sym, false);
}
// The copy stops one byte short of the buffer and the event starts zeroed, so the text ends in a
// null even when it fills the field.
SDL_Event text(const char* utf8) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
  return event;
}

// The keyboard with the events it gave, and how often Alt+Enter asked for full screen.
struct Keys {
  // Declared before the keyboard, so it is built before the callback that appends to it and
  // outlives that callback. The callback holds this object's address: a copy of Keys would go on
  // writing to the original's list.
  Events got;
  int fullScreenToggles = 0;
  SdlKeyEvents keyboard{[this](const KeyEvent& e) { got.push_back(e); }};

  // The events as one batch of the event loop.
  Events play(const std::vector<SDL_Event>& events) {
    // The list is not cleared here, so a second play returns the first one's events too. Tests
    // that play twice on one keyboard clear it in between.
    for (const SDL_Event& event : events) {
      if (keyboard.handle(event) == SdlKeyEvents::Handled::toggleFullScreen) ++fullScreenToggles;
    }
    // A key-down may still be held back for its text; ending the batch sends it without any.
    keyboard.endOfEvents();
    return got;
  }
};

// Every place of SDL's keyboard: the PC make code there and whether it is grey (sent after the
// 0xE0 prefix). The places the PC keyboard lacks give no events.
struct Place {
  SDL_Scancode scancode;
  std::uint8_t make;
  bool grey = false;
};

// A place missing here is expected to give no codes, Pause apart. Each scancode stands once: the
// search below does not stop at a match, so a later duplicate would win. Make codes may repeat, as
// 43 does for two places and 28 for Return and the keypad's Enter, which differ only by the
// prefix.
const std::vector<Place> places = {
    {SDL_SCANCODE_ESCAPE, 1},
    {SDL_SCANCODE_1, 2},
    {SDL_SCANCODE_2, 3},
    {SDL_SCANCODE_3, 4},
    {SDL_SCANCODE_4, 5},
    {SDL_SCANCODE_5, 6},
    {SDL_SCANCODE_6, 7},
    {SDL_SCANCODE_7, 8},
    {SDL_SCANCODE_8, 9},
    {SDL_SCANCODE_9, 10},
    {SDL_SCANCODE_0, 11},
    {SDL_SCANCODE_MINUS, 12},
    {SDL_SCANCODE_EQUALS, 13},
    {SDL_SCANCODE_BACKSPACE, 14},
    {SDL_SCANCODE_TAB, 15},
    {SDL_SCANCODE_Q, 16},
    {SDL_SCANCODE_W, 17},
    {SDL_SCANCODE_E, 18},
    {SDL_SCANCODE_R, 19},
    {SDL_SCANCODE_T, 20},
    {SDL_SCANCODE_Y, 21},
    {SDL_SCANCODE_U, 22},
    {SDL_SCANCODE_I, 23},
    {SDL_SCANCODE_O, 24},
    {SDL_SCANCODE_P, 25},
    {SDL_SCANCODE_LEFTBRACKET, 26},
    {SDL_SCANCODE_RIGHTBRACKET, 27},
    {SDL_SCANCODE_RETURN, 28},
    {SDL_SCANCODE_LCTRL, 29},
    {SDL_SCANCODE_A, 30},
    {SDL_SCANCODE_S, 31},
    {SDL_SCANCODE_D, 32},
    {SDL_SCANCODE_F, 33},
    {SDL_SCANCODE_G, 34},
    {SDL_SCANCODE_H, 35},
    {SDL_SCANCODE_J, 36},
    {SDL_SCANCODE_K, 37},
    {SDL_SCANCODE_L, 38},
    {SDL_SCANCODE_SEMICOLON, 39},
    {SDL_SCANCODE_APOSTROPHE, 40},
    {SDL_SCANCODE_GRAVE, 41},
    {SDL_SCANCODE_LSHIFT, 42},
    {SDL_SCANCODE_BACKSLASH, 43},
    {SDL_SCANCODE_NONUSHASH, 43},
    {SDL_SCANCODE_Z, 44},
    {SDL_SCANCODE_X, 45},
    {SDL_SCANCODE_C, 46},
    {SDL_SCANCODE_V, 47},
    {SDL_SCANCODE_B, 48},
    {SDL_SCANCODE_N, 49},
    {SDL_SCANCODE_M, 50},
    {SDL_SCANCODE_COMMA, 51},
    {SDL_SCANCODE_PERIOD, 52},
    {SDL_SCANCODE_SLASH, 53},
    {SDL_SCANCODE_RSHIFT, 54},
    {SDL_SCANCODE_KP_MULTIPLY, 55},
    {SDL_SCANCODE_LALT, 56},
    {SDL_SCANCODE_SPACE, 57},
    {SDL_SCANCODE_CAPSLOCK, 58},
    {SDL_SCANCODE_F1, 59},
    {SDL_SCANCODE_F2, 60},
    {SDL_SCANCODE_F3, 61},
    {SDL_SCANCODE_F4, 62},
    {SDL_SCANCODE_F5, 63},
    {SDL_SCANCODE_F6, 64},
    {SDL_SCANCODE_F7, 65},
    {SDL_SCANCODE_F8, 66},
    {SDL_SCANCODE_F9, 67},
    {SDL_SCANCODE_F10, 68},
    {SDL_SCANCODE_NUMLOCKCLEAR, 69},
    {SDL_SCANCODE_SCROLLLOCK, 70},
    {SDL_SCANCODE_KP_7, 71},
    {SDL_SCANCODE_KP_8, 72},
    {SDL_SCANCODE_KP_9, 73},
    {SDL_SCANCODE_KP_MINUS, 74},
    {SDL_SCANCODE_KP_4, 75},
    {SDL_SCANCODE_KP_5, 76},
    {SDL_SCANCODE_KP_6, 77},
    {SDL_SCANCODE_KP_PLUS, 78},
    {SDL_SCANCODE_KP_1, 79},
    {SDL_SCANCODE_KP_2, 80},
    {SDL_SCANCODE_KP_3, 81},
    {SDL_SCANCODE_KP_0, 82},
    {SDL_SCANCODE_KP_PERIOD, 83},
    {SDL_SCANCODE_NONUSBACKSLASH, 86},
    {SDL_SCANCODE_F11, 87},
    {SDL_SCANCODE_F12, 88},
    {SDL_SCANCODE_KP_ENTER, 28, true},
    {SDL_SCANCODE_RCTRL, 29, true},
    {SDL_SCANCODE_KP_DIVIDE, 53, true},
    {SDL_SCANCODE_PRINTSCREEN, 55, true},
    {SDL_SCANCODE_RALT, 56, true},
    {SDL_SCANCODE_HOME, 71, true},
    {SDL_SCANCODE_UP, 72, true},
    {SDL_SCANCODE_PAGEUP, 73, true},
    {SDL_SCANCODE_LEFT, 75, true},
    {SDL_SCANCODE_RIGHT, 77, true},
    {SDL_SCANCODE_END, 79, true},
    {SDL_SCANCODE_DOWN, 80, true},
    {SDL_SCANCODE_PAGEDOWN, 81, true},
    {SDL_SCANCODE_INSERT, 82, true},
    {SDL_SCANCODE_DELETE, 83, true},
    {SDL_SCANCODE_LGUI, 91, true},
    {SDL_SCANCODE_RGUI, 92, true},
    {SDL_SCANCODE_APPLICATION, 93, true},
};

// Runs through SDL's whole range of scancodes, not just the table, so a place that wrongly gives a
// code is found as well as one that gives the wrong code.
TEST(SdlKeyEvents, EveryPlaceGivesItsMakeAndReleaseCodes) {
  for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
    const auto sc = static_cast<SDL_Scancode>(scancode);
    SCOPED_TRACE(::testing::Message() << scancode << " " << SDL_GetScancodeName(sc));
    // Both stay empty for a place not found in the table. For Pause only the release stays empty.
    std::vector<std::uint8_t> pressed;
    std::vector<std::uint8_t> released;
    if (sc == SDL_SCANCODE_PAUSE) {
      pressed = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};  // all of it when the key goes down
    }
    for (const Place& place : places) {
      if (place.scancode != sc) continue;
      // The release code is the make code with the top bit set: A's 0x1E becomes 0x9E. A grey key
      // repeats its prefix, so right Ctrl gives E0 1D going down and E0 9D coming up.
      const auto release = static_cast<std::uint8_t>(place.make | 0x80);
      pressed = place.grey ? std::vector<std::uint8_t>{0xE0, place.make}
                           : std::vector<std::uint8_t>{place.make};
      released = place.grey ? std::vector<std::uint8_t>{0xE0, release}
                            : std::vector<std::uint8_t>{release};
    }
    // A new keyboard for each place, so that a lock or a held key from one cannot change the next.
    // Press and release share it, since the release belongs to that press.
    Keys keys;
    EXPECT_EQ(codes(keys.play({down(sc)})), pressed);
    keys.got.clear();
    EXPECT_EQ(codes(keys.play({up(sc)})), released);
  }
}

// Shift reverses Num Lock: exactly one of the two gives the digit, both or neither give the
// extended key of the same place. SDL's text "7" is sent in all four cases, so the modifiers must
// decide, not the text, and the text must not add a second event.
TEST(SdlKeyEvents, TheKeypadTypesDigitsWithNumLockUnlessShiftTurnsItRound) {
  struct Case {
    Uint16 mod;
    PendingKey key;
  };
  for (const Case& c : {Case{KMOD_NUM, chr('7', 71)}, Case{0, ext(71)},
                        Case{KMOD_NUM | KMOD_LSHIFT, ext(71)}, Case{KMOD_LSHIFT, chr('7', 71)}}) {
    SCOPED_TRACE(c.mod);
    Keys keys;
    const Events got = keys.play({down(SDL_SCANCODE_KP_7, c.mod), text("7")});
    // Stops here on a wrong count, since the next line indexes the list.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].key, c.key);
  }
}

struct Case {
  const char* name;
  // No Shift or Alt press is needed before a key that uses it: the mod of each event carries the
  // state. Insert has no bit in SDL's mod, so its state can only come from the earlier events of
  // the same case.
  std::vector<SDL_Event> events;
  // The state wanted is the one before the key acts. Left Shift going down arrives with
  // KMOD_LSHIFT but wants none; coming up beside right Shift it arrives with KMOD_RSHIFT but wants
  // both. Num Lock's own press already wants num, as SDL reports it.
  Events want;
};

// Some results traced: Ctrl on the place of Y with sym 'z' gives 26, z's number in the alphabet,
// under make code 21. Right Alt on Q with text "@" types that character with no alt in the state,
// but on 1 with Shift and "!" it stays alt. Once Alt+Enter is taken, Enter's repeats are withheld
// even after Alt comes up, until Enter is released; the next press types 13.
const std::vector<Case> cases = {
    // The shift state at each event: both Shifts apart, Ctrl, Alt, the three locks, Insert
    {"left and right shift",
     {down(SDL_SCANCODE_LSHIFT, KMOD_LSHIFT), down(SDL_SCANCODE_A, KMOD_LSHIFT, 'a'), text("A"),
      down(SDL_SCANCODE_RSHIFT, KMOD_SHIFT), down(SDL_SCANCODE_A, KMOD_SHIFT, 'a'), text("A"),
      up(SDL_SCANCODE_LSHIFT, KMOD_RSHIFT), down(SDL_SCANCODE_A, KMOD_RSHIFT, 'a'), text("A")},
     {makeOnly(42, none), makeWith(30, shiftL, chr('A', 30)), makeOnly(54, shiftL),
      makeWith(30, shiftL | shiftR, chr('A', 30)), release(42, shiftL | shiftR),
      makeWith(30, shiftR, chr('A', 30))}},
    {"ctrl and alt",
     {down(SDL_SCANCODE_LCTRL, KMOD_LCTRL), down(SDL_SCANCODE_LALT, KMOD_LCTRL | KMOD_LALT),
      down(SDL_SCANCODE_F1, KMOD_LCTRL | KMOD_LALT)},
     {makeOnly(29, none), makeOnly(56, ctrl), makeWith(59, ctrl | alt, ext(104))}},
    {"the three locks",
     {down(SDL_SCANCODE_A, KMOD_CAPS | KMOD_NUM | KMOD_SCROLL, 'a'), text("A")},
     {makeWith(30, caps | num | scroll, chr('A', 30))}},
    {"insert",
     {down(SDL_SCANCODE_INSERT), up(SDL_SCANCODE_INSERT), down(SDL_SCANCODE_A, 0, 'a'), text("a")},
     {prefix(none), makeWith(82, none, ext(82)), prefix(ins), release(82, ins),
      makeWith(30, ins, chr('a', 30))}},
    {"ctrl+numlock, the pause key",
     {down(SDL_SCANCODE_LCTRL, KMOD_LCTRL), down(SDL_SCANCODE_NUMLOCKCLEAR, KMOD_LCTRL | KMOD_NUM),
      up(SDL_SCANCODE_LCTRL, KMOD_NUM), up(SDL_SCANCODE_NUMLOCKCLEAR, KMOD_NUM)},
     {makeOnly(29, none), makeOnly(69, ctrl | num), release(29, ctrl | num), release(69, num)}},
    {"ctrl+pause, the break key",
     {down(SDL_SCANCODE_RCTRL, KMOD_RCTRL), down(SDL_SCANCODE_PAUSE, KMOD_RCTRL)},
     {prefix(none), makeOnly(29, none), prefix(ctrl), makeWith(70, ctrl, ext(0))}},
    // What a key types, once
    {"a key and its text count once",
     {down(SDL_SCANCODE_A, 0, 'a'), text("a"), up(SDL_SCANCODE_A, 0, 'a')},
     stroke(30, none, chr('a', 30))},
    {"auto-repeat repeats the make code",
     {down(SDL_SCANCODE_A, 0, 'a'), text("a"), repeat(SDL_SCANCODE_A, 0, 'a'), text("a"),
      repeat(SDL_SCANCODE_A, 0, 'a'), text("a"), up(SDL_SCANCODE_A, 0, 'a')},
     {makeWith(30, none, chr('a', 30)), makeWith(30, none, chr('a', 30)),
      makeWith(30, none, chr('a', 30)), release(30, none)}},
    {"the layout's character in code page 437",
     {down(SDL_SCANCODE_SEMICOLON, 0, 0xF6), text("\xC3\xB6")},
     {makeWith(39, none, chr(148, 39))}},
    {"a character outside code page 437 types nothing",
     {down(SDL_SCANCODE_E, KMOD_RALT, 'e'), text("\xE2\x82\xAC")},
     {makeOnly(18, none)}},
    {"a dead key types nothing, the composed character comes with the next key",
     {down(SDL_SCANCODE_EQUALS, 0, 0xB4), up(SDL_SCANCODE_EQUALS, 0, 0xB4),
      down(SDL_SCANCODE_E, 0, 'e'), text("\xC3\xA9")},
     strokeNoKey(13, none) + Events{makeWith(18, none, chr(130, 18))}},
    {"text of no key of its own",
     {text("\xC3\xBC"), text("ab")},
     stroke(0, none, chr(129, 0)) + stroke(0, none, chr('a', 0)) + stroke(0, none, chr('b', 0))},
    {"a key's text beyond its first character is typed on no key",
     {down(SDL_SCANCODE_A, 0, 'a'), text("ab")},
     Events{makeWith(30, none, chr('a', 30))} + stroke(0, none, chr('b', 0))},
    {"ctrl acts by the layout's character",
     {down(SDL_SCANCODE_Y, KMOD_LCTRL, 'z')},
     {makeWith(21, ctrl, chr(26, 21))}},
    {"alt with a key and its text",
     {down(SDL_SCANCODE_A, KMOD_LALT, 'a'), text("a")},
     {makeWith(30, alt, ext(30))}},
    {"right alt with a key's own character is alt",
     {down(SDL_SCANCODE_1, KMOD_RALT | KMOD_LSHIFT, '1'), text("!")},
     {makeWith(2, alt | shiftL, ext(120))}},
    {"right alt with another character is the layout's third level",
     {down(SDL_SCANCODE_Q, KMOD_RALT, 'q'), text("@")},
     {makeWith(16, none, chr('@', 16))}},
    {"alt+enter is the window's",
     {down(SDL_SCANCODE_LALT, KMOD_LALT), down(SDL_SCANCODE_RETURN, KMOD_LALT, '\r'),
      repeat(SDL_SCANCODE_RETURN, KMOD_LALT, '\r'), up(SDL_SCANCODE_LALT),
      repeat(SDL_SCANCODE_RETURN, 0, '\r'), up(SDL_SCANCODE_RETURN, 0, '\r'),
      down(SDL_SCANCODE_RETURN, 0, '\r')},
     {makeOnly(56, none), release(56, alt), makeWith(28, none, chr(13, 28))}},
};

// The fixture holds nothing; each case runs as a test of its own.
class SdlKeyEventsTable : public testing::TestWithParam<Case> {};

TEST_P(SdlKeyEventsTable, GivesEvents) {
  // Fresh for each case, so Insert switched on in one does not show in the states of another.
  Keys keys;
  EXPECT_EQ(keys.play(GetParam().events), GetParam().want);
}

// The last argument makes each test's name from its case. Names must differ within the suite, or
// gtest refuses them.
INSTANTIATE_TEST_SUITE_P(Events, SdlKeyEventsTable, testing::ValuesIn(cases), caseName<Case>);

// Alt is given in mod alone, and either Alt will do. The repeat must not count, or holding the
// keys would flip the window back and forth; the release arms the next press, giving two toggles.
TEST(SdlKeyEvents, AltEnterTogglesFullScreenOncePerPress) {
  Keys keys;
  keys.play({down(SDL_SCANCODE_RETURN, KMOD_LALT), repeat(SDL_SCANCODE_RETURN, KMOD_LALT),
             up(SDL_SCANCODE_RETURN, KMOD_LALT), down(SDL_SCANCODE_RETURN, KMOD_RALT)});
  EXPECT_EQ(keys.fullScreenToggles, 2);
  // Enter's make, repeat and release are all withheld from the program.
  EXPECT_EQ(keys.got, Events{});
}

TEST(SdlKeyEvents, AKeyDownWaitsForItsTextUntilTheBatchEnds) {
  Keys keys;
  // Handled directly because play would end the batch at once and hide the wait.
  keys.keyboard.handle(down(SDL_SCANCODE_A, 0, 'a'));
  EXPECT_EQ(keys.got, Events{});
  keys.keyboard.endOfEvents();
  // No text came, so the make code goes out with no typed key.
  EXPECT_EQ(keys.got, Events{makeOnly(30, none)});
}

// The waiting B must first get its make code, or its release would have no press before it. Shift
// comes up last although it went down first, so the releases of A and B still carry shiftL. No SDL
// event accompanies the call, so the keys down and the state come from what the keyboard
// remembers.
TEST(SdlKeyEvents, ReleaseAllReleasesTheKeysDown) {
  Keys keys;
  keys.play(
      {down(SDL_SCANCODE_LSHIFT, KMOD_LSHIFT), down(SDL_SCANCODE_A, KMOD_LSHIFT, 'a'), text("A")});
  // Drops the presses of Shift and A, leaving only what follows to compare.
  keys.got.clear();
  keys.keyboard.handle(down(SDL_SCANCODE_B, KMOD_LSHIFT, 'b'));  // still waiting for its text
  keys.keyboard.releaseAll();
  EXPECT_EQ(keys.got, (Events{makeOnly(48, shiftL), release(30, shiftL), release(48, shiftL),
                              release(42, shiftL)}));
}

}  // namespace
}  // namespace quillmor
