#include "platform/web/WebKeyEvents.hpp"

#include "platform/Cp437.hpp"

namespace quillmor {

namespace {

// A place of the page's keyboard and the PC key there; the keypad's digit keys have a second
// key, the cursor or editing key they are without NumLock.
struct Place {
  std::string_view code;
  PcKey key;
  std::optional<PcKey> withoutDigits = std::nullopt;
};

constexpr Place places[] = {
    {"KeyA", PcKey::a},
    {"KeyB", PcKey::b},
    {"KeyC", PcKey::c},
    {"KeyD", PcKey::d},
    {"KeyE", PcKey::e},
    {"KeyF", PcKey::f},
    {"KeyG", PcKey::g},
    {"KeyH", PcKey::h},
    {"KeyI", PcKey::i},
    {"KeyJ", PcKey::j},
    {"KeyK", PcKey::k},
    {"KeyL", PcKey::l},
    {"KeyM", PcKey::m},
    {"KeyN", PcKey::n},
    {"KeyO", PcKey::o},
    {"KeyP", PcKey::p},
    {"KeyQ", PcKey::q},
    {"KeyR", PcKey::r},
    {"KeyS", PcKey::s},
    {"KeyT", PcKey::t},
    {"KeyU", PcKey::u},
    {"KeyV", PcKey::v},
    {"KeyW", PcKey::w},
    {"KeyX", PcKey::x},
    {"KeyY", PcKey::y},
    {"KeyZ", PcKey::z},
    {"Digit1", PcKey::digit1},
    {"Digit2", PcKey::digit2},
    {"Digit3", PcKey::digit3},
    {"Digit4", PcKey::digit4},
    {"Digit5", PcKey::digit5},
    {"Digit6", PcKey::digit6},
    {"Digit7", PcKey::digit7},
    {"Digit8", PcKey::digit8},
    {"Digit9", PcKey::digit9},
    {"Digit0", PcKey::digit0},
    {"Enter", PcKey::enter},
    {"Escape", PcKey::esc},
    {"Backspace", PcKey::backspace},
    {"Tab", PcKey::tab},
    {"Space", PcKey::space},
    {"Minus", PcKey::minus},
    {"Equal", PcKey::equals},
    {"BracketLeft", PcKey::leftBracket},
    {"BracketRight", PcKey::rightBracket},
    // Also the key left of Enter on a 102-key keyboard, which sends the same code.
    {"Backslash", PcKey::backslash},
    {"Semicolon", PcKey::semicolon},
    {"Quote", PcKey::quote},
    {"Backquote", PcKey::backquote},
    {"Comma", PcKey::comma},
    {"Period", PcKey::period},
    {"Slash", PcKey::slash},
    {"IntlBackslash", PcKey::key102},
    {"CapsLock", PcKey::capsLock},
    {"F1", PcKey::f1},
    {"F2", PcKey::f2},
    {"F3", PcKey::f3},
    {"F4", PcKey::f4},
    {"F5", PcKey::f5},
    {"F6", PcKey::f6},
    {"F7", PcKey::f7},
    {"F8", PcKey::f8},
    {"F9", PcKey::f9},
    {"F10", PcKey::f10},
    {"F11", PcKey::f11},
    {"F12", PcKey::f12},
    {"PrintScreen", PcKey::printScreen},
    {"ScrollLock", PcKey::scrollLock},
    {"Pause", PcKey::pause},
    {"Insert", PcKey::ins},
    {"Delete", PcKey::del},
    {"Home", PcKey::home},
    {"End", PcKey::end},
    {"PageUp", PcKey::pageUp},
    {"PageDown", PcKey::pageDown},
    {"ArrowUp", PcKey::up},
    {"ArrowDown", PcKey::down},
    {"ArrowLeft", PcKey::left},
    {"ArrowRight", PcKey::right},
    {"NumLock", PcKey::numLock},
    {"NumpadDivide", PcKey::keypadDivide},
    {"NumpadMultiply", PcKey::keypadMultiply},
    {"NumpadSubtract", PcKey::keypadMinus},
    {"NumpadAdd", PcKey::keypadPlus},
    {"NumpadEnter", PcKey::keypadEnter},
    {"Numpad0", PcKey::keypad0, PcKey::keypadIns},
    {"Numpad1", PcKey::keypad1, PcKey::keypadEnd},
    {"Numpad2", PcKey::keypad2, PcKey::keypadDown},
    {"Numpad3", PcKey::keypad3, PcKey::keypadPageDown},
    {"Numpad4", PcKey::keypad4, PcKey::keypadLeft},
    {"Numpad5", PcKey::keypad5, PcKey::keypadCentre},
    {"Numpad6", PcKey::keypad6, PcKey::keypadRight},
    {"Numpad7", PcKey::keypad7, PcKey::keypadHome},
    {"Numpad8", PcKey::keypad8, PcKey::keypadUp},
    {"Numpad9", PcKey::keypad9, PcKey::keypadPageUp},
    {"NumpadDecimal", PcKey::keypadPoint, PcKey::keypadDel},
    {"ControlLeft", PcKey::leftCtrl},
    {"ShiftLeft", PcKey::leftShift},
    {"AltLeft", PcKey::leftAlt},
    {"MetaLeft", PcKey::leftLogo},
    {"OSLeft", PcKey::leftLogo},  // the logo keys' older names
    {"ControlRight", PcKey::rightCtrl},
    {"ShiftRight", PcKey::rightShift},
    {"AltRight", PcKey::rightAlt},
    {"MetaRight", PcKey::rightLogo},
    {"OSRight", PcKey::rightLogo},
    {"ContextMenu", PcKey::menu},
};

constexpr std::uint8_t ctrlAndAlt = modifierBits::ctrl | modifierBits::alt;
constexpr auto neitherCtrlNorAlt = static_cast<std::uint8_t>(~ctrlAndAlt);

}  // namespace

std::optional<PcKey> WebKeyEvents::pcKeyAt(std::string_view code, bool keypadDigits) noexcept {
  for (const Place& place : places) {
    if (place.code != code) continue;
    if (place.withoutDigits && !keypadDigits) return place.withoutDigits;
    return place.key;
  }
  return std::nullopt;
}

std::string_view WebKeyEvents::placeAt(std::size_t index) noexcept {
  return index < std::size(places) ? places[index].code : std::string_view{};
}

WebKeyEvents::Handled WebKeyEvents::handle(const BrowserKey& event) {
  const bool down = event.type == BrowserKey::Type::down;
  // Alt+Enter, with its repeats and its release, is the page's own.
  if (event.code == "Enter") {
    if (down && !event.repeat) {
      altEnterDown_ = (event.modifiers & modifierBits::alt) != 0;
      if (altEnterDown_) return Handled::toggleFullScreen;
    } else if (altEnterDown_) {
      altEnterDown_ = down;
      return Handled::seen;
    }
  }

  const std::optional<PcKey> key = pcKeyAt(event.code, event.character != 0);
  if (!key) {
    // A character from a key without a place typed as the locks and Shift stand.
    if (!down || event.character == 0) return Handled::ignored;
    keyboard_.report(PcKey::unplaced, event.modifiers & neitherCtrlNorAlt, KeyAction::stroke,
                     PcKeyboard::Typed{typedCp437(event.character), 0}, emit_);
    return Handled::seen;
  }
  const KeyAction action = !down          ? KeyAction::release
                           : event.repeat ? KeyAction::repeat
                                          : KeyAction::press;
  std::uint8_t modifiers = event.modifiers;
  if (!down || usCharacter(*key, false) == 0) {
    keyboard_.report(*key, modifiers, action, emit_);
    // The Pause key, which a PC itself takes as a pause, gives the pause key after its own
    // sequence: it holds the show where a keyboard has no NumLock.
    if (*key == PcKey::pause && action == KeyAction::press && (modifiers & modifierBits::ctrl) == 0)
      keyboard_.report(PcKey::numLock, modifiers | modifierBits::ctrl, KeyAction::stroke, emit_);
    return Handled::seen;
  }
  // A character key: Ctrl and Alt act by its letter; other keys act as on the US layout.
  const char32_t c = event.character;
  const bool asciiLetter = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  const char base = asciiLetter ? static_cast<char>(c | 0x20) : '\0';
  // With the third level of the layout held, a character that is not the key's own comes from
  // that level: the key typed it, and Ctrl and Alt (as some systems report AltGr) were not meant.
  const bool ownCharacter = c == static_cast<char32_t>(usCharacter(*key, false)) ||
                            c == static_cast<char32_t>(usCharacter(*key, true)) || asciiLetter;
  if (event.altGraph && !ownCharacter) modifiers &= neitherCtrlNorAlt;
  PcKeyboard::Typed typed;
  if (event.deadKey) {
    typed.character = 0;
  } else if (c != 0) {
    typed.character = typedCp437(c);
  }
  typed.base = base;
  keyboard_.report(*key, modifiers, action, typed, emit_);
  return Handled::seen;
}

void WebKeyEvents::releaseAll() {
  altEnterDown_ = false;
  keyboard_.releaseAll(emit_);
}

}  // namespace quillmor
