// The page's keys: key events as a browser reports them (KeyboardEvent.code, the character of
// KeyboardEvent.key, the modifiers), against the PC keyboard's events that they must give.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/web/WebKeyEvents.hpp"
#include "tests/KeyEvents.hpp"

namespace quillmor {
namespace {

using namespace keyEvents;

// One browser event in short form. The defaults describe a first press with no modifiers held, and
// a character of 0 stands for an event that gives no character.
struct Key {
  BrowserKey::Type type;
  std::string code;
  char32_t character = 0;
  std::uint8_t modifiers = 0;
  bool repeat = false;
  // Kept apart from character 0 because the two give different results: Equal as a dead key yields
  // its bare make code, while KeyQ with character 0 still types the US layout's letter.
  bool dead = false;
  bool altGraph = false;
};
Key down(std::string code, char32_t character = 0, std::uint8_t modifiers = 0) {
  return Key{BrowserKey::Type::down, std::move(code), character, modifiers};
}
// A repeat is a down event with the flag set; browsers have no separate event type for it.
Key repeat(std::string code, char32_t character = 0, std::uint8_t modifiers = 0) {
  Key key = down(std::move(code), character, modifiers);
  key.repeat = true;
  return key;
}
Key up(std::string code, char32_t character = 0, std::uint8_t modifiers = 0) {
  return Key{BrowserKey::Type::up, std::move(code), character, modifiers};
}
Key dead(std::string code) {
  Key key = down(std::move(code));
  key.dead = true;
  return key;
}
// The flag is set independently of the modifiers, because the AltGr cases below come with
// different ones: Alt and Shift in one, Ctrl and Alt in the other.
Key altGraph(std::string code, char32_t character, std::uint8_t modifiers = 0) {
  Key key = down(std::move(code), character, modifiers);
  key.altGraph = true;
  return key;
}

// The keyboard with the events it gave and what it told the page.
struct Keys {
  // Grows over successive calls of play until a test clears it.
  Events got;
  std::vector<WebKeyEvents::Handled> handled;
  // The callback captures this, so a Keys has to stay where it was built while its keyboard is in
  // use.
  WebKeyEvents keyboard{[this](const KeyEvent& e) { got.push_back(e); }};

  // Feeds the keys in order and returns a copy of everything in got, including events from earlier
  // calls. A test that wants only the new ones clears got first.
  Events play(const std::vector<Key>& keys) {
    for (const Key& key : keys) {
      BrowserKey event;
      event.type = key.type;
      event.code = key.code;
      event.character = key.character;
      event.modifiers = key.modifiers;
      event.repeat = key.repeat;
      event.deadKey = key.dead;
      event.altGraph = key.altGraph;
      // One answer per event, even when the event gives no PC event at all, so handled lines up
      // with the keys played. Clearing got leaves it alone.
      handled.push_back(keyboard.handle(event));
    }
    return got;
  }
};

// Every place of the page's keyboard that the PC keyboard has: its make code, and whether it
// is grey (sent after the 0xE0 prefix).
struct Place {
  const char* code;
  // Stays below 0x80, since the release code is the same number with the top bit set.
  std::uint8_t make;
  bool grey = false;
};

// A make code alone does not identify a place: 28 is both Enter and NumpadEnter, told apart only
// by grey. The Meta and OS names are two spellings of one place, so they share 91 and 92. Pause is
// left out because it has no single make code, and the table test adds it by hand.
const std::vector<Place> places = {
    {"Escape", 1},
    {"Digit1", 2},
    {"Digit2", 3},
    {"Digit3", 4},
    {"Digit4", 5},
    {"Digit5", 6},
    {"Digit6", 7},
    {"Digit7", 8},
    {"Digit8", 9},
    {"Digit9", 10},
    {"Digit0", 11},
    {"Minus", 12},
    {"Equal", 13},
    {"Backspace", 14},
    {"Tab", 15},
    {"KeyQ", 16},
    {"KeyW", 17},
    {"KeyE", 18},
    {"KeyR", 19},
    {"KeyT", 20},
    {"KeyY", 21},
    {"KeyU", 22},
    {"KeyI", 23},
    {"KeyO", 24},
    {"KeyP", 25},
    {"BracketLeft", 26},
    {"BracketRight", 27},
    {"Enter", 28},
    {"ControlLeft", 29},
    {"KeyA", 30},
    {"KeyS", 31},
    {"KeyD", 32},
    {"KeyF", 33},
    {"KeyG", 34},
    {"KeyH", 35},
    {"KeyJ", 36},
    {"KeyK", 37},
    {"KeyL", 38},
    {"Semicolon", 39},
    {"Quote", 40},
    {"Backquote", 41},
    {"ShiftLeft", 42},
    {"Backslash", 43},
    {"KeyZ", 44},
    {"KeyX", 45},
    {"KeyC", 46},
    {"KeyV", 47},
    {"KeyB", 48},
    {"KeyN", 49},
    {"KeyM", 50},
    {"Comma", 51},
    {"Period", 52},
    {"Slash", 53},
    {"ShiftRight", 54},
    {"NumpadMultiply", 55},
    {"AltLeft", 56},
    {"Space", 57},
    {"CapsLock", 58},
    {"F1", 59},
    {"F2", 60},
    {"F3", 61},
    {"F4", 62},
    {"F5", 63},
    {"F6", 64},
    {"F7", 65},
    {"F8", 66},
    {"F9", 67},
    {"F10", 68},
    {"NumLock", 69},
    {"ScrollLock", 70},
    {"Numpad7", 71},
    {"Numpad8", 72},
    {"Numpad9", 73},
    {"NumpadSubtract", 74},
    {"Numpad4", 75},
    {"Numpad5", 76},
    {"Numpad6", 77},
    {"NumpadAdd", 78},
    {"Numpad1", 79},
    {"Numpad2", 80},
    {"Numpad3", 81},
    {"Numpad0", 82},
    {"NumpadDecimal", 83},
    {"IntlBackslash", 86},
    {"F11", 87},
    {"F12", 88},
    {"NumpadEnter", 28, true},
    {"ControlRight", 29, true},
    {"NumpadDivide", 53, true},
    {"PrintScreen", 55, true},
    {"AltRight", 56, true},
    {"Home", 71, true},
    {"ArrowUp", 72, true},
    {"PageUp", 73, true},
    {"ArrowLeft", 75, true},
    {"ArrowRight", 77, true},
    {"End", 79, true},
    {"ArrowDown", 80, true},
    {"PageDown", 81, true},
    {"Insert", 82, true},
    {"Delete", 83, true},
    {"MetaLeft", 91, true},
    {"OSLeft", 91, true},
    {"MetaRight", 92, true},
    {"OSRight", 92, true},
    {"ContextMenu", 93, true},
};

TEST(WebKeyEvents, EveryPlaceGivesItsMakeAndReleaseCodes) {
  for (const Place& place : places) {
    SCOPED_TRACE(place.code);
    // KeyA, for instance, makes 30 (0x1E) and releases as 0x9E.
    const auto release = static_cast<std::uint8_t>(place.make | 0x80);
    std::vector<std::uint8_t> pressed{place.make};
    std::vector<std::uint8_t> released{release};
    // A grey key sends the prefix before its release as well as its make: ArrowUp is E0 48, then
    // E0 C8.
    if (place.grey) {
      pressed.insert(pressed.begin(), 0xE0);
      released.insert(released.begin(), 0xE0);
    }
    // A new keyboard for each place, so that a Shift, Ctrl or lock key from one round cannot
    // affect the next.
    Keys keys;
    EXPECT_EQ(codes(keys.play({down(place.code)})), pressed);
    keys.got.clear();
    EXPECT_EQ(codes(keys.play({up(place.code)})), released);
    // Two entries although got was cleared in between: handled still holds the answer to the
    // press.
    EXPECT_EQ(keys.handled,
              (std::vector{WebKeyEvents::Handled::seen, WebKeyEvents::Handled::seen}));
  }
}

TEST(WebKeyEvents, ThePlacesListedAreEveryPlaceOfTheTable) {
  // The list a full-screen page locks: the places of the table above and the Pause key (whose
  // sequence is its own), each once.
  std::vector<std::string_view> listed;
  // placeAt answers with an empty name past the last place, which ends the loop.
  for (std::size_t i = 0; !WebKeyEvents::placeAt(i).empty(); ++i)
    listed.push_back(WebKeyEvents::placeAt(i));
  std::vector<std::string_view> table{"Pause"};
  for (const Place& place : places) table.push_back(place.code);
  // Sorting makes the order irrelevant but keeps duplicates, so a place listed twice still fails
  // the comparison.
  std::sort(listed.begin(), listed.end());
  std::sort(table.begin(), table.end());
  EXPECT_EQ(listed, table);
}

TEST(WebKeyEvents, PlacesThePcKeyboardLacksAreTheBrowsers) {
  // The empty code is ignored here because it comes without a character; with one, it types that
  // character under scan code 0, as a case further down shows.
  for (const char* code :
       {"", "Unidentified", "IntlRo", "IntlYen", "NumpadEqual", "F13", "AudioVolumeUp", "Lang1"}) {
    SCOPED_TRACE(code);
    Keys keys;
    EXPECT_EQ(keys.play({down(code), up(code)}), Events{});
    EXPECT_EQ(keys.handled,
              (std::vector{WebKeyEvents::Handled::ignored, WebKeyEvents::Handled::ignored}));
  }
}

TEST(WebKeyEvents, TheKeypadTypesDigitsWhereTheEventHasACharacter) {
  Keys keys;
  // The modifier reported with the event is enough to set the num state; no NumLock press comes
  // before it. The same place without a character gives the extended code 71 instead of a digit.
  EXPECT_EQ(keys.play({down("Numpad7", U'7', mNum)}), Events{makeWith(71, num, chr('7', 71))});
  keys.got.clear();
  EXPECT_EQ(keys.play({down("Numpad7", 0, 0)}), Events{makeWith(71, none, ext(71))});
}

// One row of the table: want is the complete sequence for keys, compared in order, so an extra
// event fails as surely as a lost one.
struct Case {
  const char* name;
  std::vector<Key> keys;
  Events want;
};

// The state in an expected event is the one before that event's own key takes effect. The first
// ShiftLeft therefore makes with none although the browser already reports mShift, and its release
// still carries shiftL. When the browser reports Shift but no Shift press was seen, as in the KeyQ
// case, the state is the left one.
std::vector<Case> cases() {
  // Some numbers traced: Ctrl with KeyY typing z gives 26, z being the 26th letter, while the scan
  // code stays 21. AltGr with KeyQ typing @ drops the reported Ctrl and Alt, so the state is none.
  // Pause sends its whole sequence on the press, so neither its repeats nor its release add
  // anything. An Enter pressed with Alt stays silent through its repeats and release even after
  // Alt is up; the next press types 13.
  return {
      {"left and right shift",
       {down("ShiftLeft", 0, mShift), down("KeyA", U'A', mShift), down("ShiftRight", 0, mShift),
        down("KeyA", U'A', mShift), up("ShiftLeft", 0, mShift), down("KeyA", U'A', mShift)},
       {makeOnly(42, none), makeWith(30, shiftL, chr('A', 30)), makeOnly(54, shiftL),
        makeWith(30, shiftL | shiftR, chr('A', 30)), release(42, shiftL | shiftR),
        makeWith(30, shiftR, chr('A', 30))}},
      {"capslock as the event reports it",
       {down("KeyA", U'A', mCaps)},
       {makeWith(30, shiftBits::capsLock, chr('A', 30))}},
      {"ctrl+numlock, the pause key",
       {down("ControlLeft", 0, mCtrl), down("NumLock", 0, mCtrl | mNum)},
       {makeOnly(29, none), makeOnly(69, ctrl | num)}},
      {"the pause key's sequence, then the pause key",
       {down("Pause"), up("Pause")},
       {makeOnly(0xE1, none), makeOnly(0x1D, none), makeOnly(0x45, none), makeOnly(0xE1, none),
        makeOnly(0x9D, none), makeOnly(0xC5, none), makeOnly(69, ctrl), release(69, ctrl)}},
      {"its repeats give nothing more",
       {down("Pause"), repeat("Pause"), repeat("Pause")},
       {makeOnly(0xE1, none), makeOnly(0x1D, none), makeOnly(0x45, none), makeOnly(0xE1, none),
        makeOnly(0x9D, none), makeOnly(0xC5, none), makeOnly(69, ctrl), release(69, ctrl)}},
      {"ctrl+pause, the break key",
       {down("ControlRight", 0, mCtrl), down("Pause", 0, mCtrl)},
       {prefix(none), makeOnly(29, none), prefix(ctrl), makeWith(70, ctrl, ext(0))}},
      {"a key and its character",
       {down("KeyA", U'a'), up("KeyA", U'a')},
       stroke(30, none, chr('a', 30))},
      {"auto-repeat repeats the make code",
       {down("KeyA", U'a'), repeat("KeyA", U'a'), repeat("KeyA", U'a'), up("KeyA", U'a')},
       {makeWith(30, none, chr('a', 30)), makeWith(30, none, chr('a', 30)),
        makeWith(30, none, chr('a', 30)), release(30, none)}},
      {"the layout's character in code page 437",
       {down("Semicolon", U'\u00F6')},
       {makeWith(39, none, chr(148, 39))}},
      {"a character outside code page 437 types nothing",
       {down("KeyE", U'\u20AC')},
       {makeOnly(18, none)}},
      {"a dead key types nothing", {dead("Equal")}, {makeOnly(13, none)}},
      {"a key whose character the event does not give types the US layout's",
       {down("KeyQ", 0, mShift)},
       {makeWith(16, shiftL, chr('Q', 16))}},
      {"a character of no place", {down("", U'\u00FC')}, stroke(0, none, chr(129, 0))},
      {"ctrl acts by the layout's letter",
       {down("KeyY", U'z', mCtrl)},
       {makeWith(21, ctrl, chr(26, 21))}},
      {"alt with a key", {down("KeyA", U'a', mAlt)}, {makeWith(30, alt, ext(30))}},
      {"altgr with a key's own character is alt",
       {altGraph("Digit1", U'!', mAlt | mShift)},
       {makeWith(2, alt | shiftL, ext(120))}},
      {"altgr with another character is the layout's third level",
       {altGraph("KeyQ", U'@', mCtrl | mAlt)},
       {makeWith(16, none, chr('@', 16))}},
      {"alt+enter is the page's",
       {down("AltLeft", 0, mAlt), down("Enter", 0, mAlt), repeat("Enter", 0, mAlt), up("AltLeft"),
        repeat("Enter"), up("Enter"), down("Enter")},
       {makeOnly(56, none), release(56, alt), makeWith(28, none, chr(13, 28))}},
  };
}

class WebKeyEventsTable : public testing::TestWithParam<Case> {};

TEST_P(WebKeyEventsTable, GivesEvents) {
  // Each case starts on a new keyboard, so the rows do not depend on their order.
  Keys keys;
  EXPECT_EQ(keys.play(GetParam().keys), GetParam().want);
}

// caseName supplies each row's test name suffix, and GoogleTest requires these to be unique within
// the suite.
INSTANTIATE_TEST_SUITE_P(Events, WebKeyEventsTable, testing::ValuesIn(cases()), caseName<Case>);

TEST(WebKeyEvents, AltEnterTogglesFullScreenOncePerPress) {
  Keys keys;
  // Alt is known here only from the modifiers, as no AltLeft event is played. Holding Enter
  // toggles once, because the repeat is merely seen; the press after the release toggles again.
  keys.play({down("Enter", 0, mAlt), repeat("Enter", 0, mAlt), up("Enter", 0, mAlt),
             down("Enter", 0, mAlt)});
  EXPECT_EQ(keys.handled,
            (std::vector{WebKeyEvents::Handled::toggleFullScreen, WebKeyEvents::Handled::seen,
                         WebKeyEvents::Handled::seen, WebKeyEvents::Handled::toggleFullScreen}));
  // The show gets nothing of these strokes, neither makes nor releases.
  EXPECT_EQ(keys.got, Events{});
}

TEST(WebKeyEvents, ReleaseAllReleasesTheKeysDown) {
  Keys keys;
  keys.play({down("ShiftLeft", 0, mShift), down("KeyA", U'A', mShift), down("ArrowUp", 0, mShift)});
  // Drops the three presses so that only what releaseAll sends is compared.
  keys.got.clear();
  keys.keyboard.releaseAll();
  // Shift was pressed first but is released last, so the releases of A and ArrowUp still carry
  // shiftL. The grey ArrowUp gets its prefix here too.
  EXPECT_EQ(keys.got, (Events{release(30, shiftL), prefix(shiftL), release(72, shiftL),
                              release(42, shiftL)}));
}

}  // namespace
}  // namespace quillmor
