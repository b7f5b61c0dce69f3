#include "platform/sdl/SdlKeyEvents.hpp"

#include <SDL.h>

#include <array>
#include <cctype>

#include "platform/Cp437.hpp"

namespace quillmor {

namespace {

// A place of SDL's keyboard and the PC key there; the keypad's digit keys have a second key,
// the cursor or editing key they are without NumLock.
struct Place {
  SDL_Scancode scancode;
  PcKey key;
  std::optional<PcKey> withoutDigits = std::nullopt;
};

constexpr Place places[] = {
    {SDL_SCANCODE_A, PcKey::a},
    {SDL_SCANCODE_B, PcKey::b},
    {SDL_SCANCODE_C, PcKey::c},
    {SDL_SCANCODE_D, PcKey::d},
    {SDL_SCANCODE_E, PcKey::e},
    {SDL_SCANCODE_F, PcKey::f},
    {SDL_SCANCODE_G, PcKey::g},
    {SDL_SCANCODE_H, PcKey::h},
    {SDL_SCANCODE_I, PcKey::i},
    {SDL_SCANCODE_J, PcKey::j},
    {SDL_SCANCODE_K, PcKey::k},
    {SDL_SCANCODE_L, PcKey::l},
    {SDL_SCANCODE_M, PcKey::m},
    {SDL_SCANCODE_N, PcKey::n},
    {SDL_SCANCODE_O, PcKey::o},
    {SDL_SCANCODE_P, PcKey::p},
    {SDL_SCANCODE_Q, PcKey::q},
    {SDL_SCANCODE_R, PcKey::r},
    {SDL_SCANCODE_S, PcKey::s},
    {SDL_SCANCODE_T, PcKey::t},
    {SDL_SCANCODE_U, PcKey::u},
    {SDL_SCANCODE_V, PcKey::v},
    {SDL_SCANCODE_W, PcKey::w},
    {SDL_SCANCODE_X, PcKey::x},
    {SDL_SCANCODE_Y, PcKey::y},
    {SDL_SCANCODE_Z, PcKey::z},
    {SDL_SCANCODE_1, PcKey::digit1},
    {SDL_SCANCODE_2, PcKey::digit2},
    {SDL_SCANCODE_3, PcKey::digit3},
    {SDL_SCANCODE_4, PcKey::digit4},
    {SDL_SCANCODE_5, PcKey::digit5},
    {SDL_SCANCODE_6, PcKey::digit6},
    {SDL_SCANCODE_7, PcKey::digit7},
    {SDL_SCANCODE_8, PcKey::digit8},
    {SDL_SCANCODE_9, PcKey::digit9},
    {SDL_SCANCODE_0, PcKey::digit0},
    {SDL_SCANCODE_RETURN, PcKey::enter},
    {SDL_SCANCODE_ESCAPE, PcKey::esc},
    {SDL_SCANCODE_BACKSPACE, PcKey::backspace},
    {SDL_SCANCODE_TAB, PcKey::tab},
    {SDL_SCANCODE_SPACE, PcKey::space},
    {SDL_SCANCODE_MINUS, PcKey::minus},
    {SDL_SCANCODE_EQUALS, PcKey::equals},
    {SDL_SCANCODE_LEFTBRACKET, PcKey::leftBracket},
    {SDL_SCANCODE_RIGHTBRACKET, PcKey::rightBracket},
    {SDL_SCANCODE_BACKSLASH, PcKey::backslash},
    // The key left of Enter on a 102-key keyboard sends the code of the 101-key backslash.
    {SDL_SCANCODE_NONUSHASH, PcKey::backslash},
    {SDL_SCANCODE_SEMICOLON, PcKey::semicolon},
    {SDL_SCANCODE_APOSTROPHE, PcKey::quote},
    {SDL_SCANCODE_GRAVE, PcKey::backquote},
    {SDL_SCANCODE_COMMA, PcKey::comma},
    {SDL_SCANCODE_PERIOD, PcKey::period},
    {SDL_SCANCODE_SLASH, PcKey::slash},
    {SDL_SCANCODE_NONUSBACKSLASH, PcKey::key102},
    {SDL_SCANCODE_CAPSLOCK, PcKey::capsLock},
    {SDL_SCANCODE_F1, PcKey::f1},
    {SDL_SCANCODE_F2, PcKey::f2},
    {SDL_SCANCODE_F3, PcKey::f3},
    {SDL_SCANCODE_F4, PcKey::f4},
    {SDL_SCANCODE_F5, PcKey::f5},
    {SDL_SCANCODE_F6, PcKey::f6},
    {SDL_SCANCODE_F7, PcKey::f7},
    {SDL_SCANCODE_F8, PcKey::f8},
    {SDL_SCANCODE_F9, PcKey::f9},
    {SDL_SCANCODE_F10, PcKey::f10},
    {SDL_SCANCODE_F11, PcKey::f11},
    {SDL_SCANCODE_F12, PcKey::f12},
    {SDL_SCANCODE_PRINTSCREEN, PcKey::printScreen},
    {SDL_SCANCODE_SCROLLLOCK, PcKey::scrollLock},
    {SDL_SCANCODE_PAUSE, PcKey::pause},
    {SDL_SCANCODE_INSERT, PcKey::ins},
    {SDL_SCANCODE_DELETE, PcKey::del},
    {SDL_SCANCODE_HOME, PcKey::home},
    {SDL_SCANCODE_END, PcKey::end},
    {SDL_SCANCODE_PAGEUP, PcKey::pageUp},
    {SDL_SCANCODE_PAGEDOWN, PcKey::pageDown},
    {SDL_SCANCODE_UP, PcKey::up},
    {SDL_SCANCODE_DOWN, PcKey::down},
    {SDL_SCANCODE_LEFT, PcKey::left},
    {SDL_SCANCODE_RIGHT, PcKey::right},
    {SDL_SCANCODE_NUMLOCKCLEAR, PcKey::numLock},
    {SDL_SCANCODE_KP_DIVIDE, PcKey::keypadDivide},
    {SDL_SCANCODE_KP_MULTIPLY, PcKey::keypadMultiply},
    {SDL_SCANCODE_KP_MINUS, PcKey::keypadMinus},
    {SDL_SCANCODE_KP_PLUS, PcKey::keypadPlus},
    {SDL_SCANCODE_KP_ENTER, PcKey::keypadEnter},
    {SDL_SCANCODE_KP_0, PcKey::keypad0, PcKey::keypadIns},
    {SDL_SCANCODE_KP_1, PcKey::keypad1, PcKey::keypadEnd},
    {SDL_SCANCODE_KP_2, PcKey::keypad2, PcKey::keypadDown},
    {SDL_SCANCODE_KP_3, PcKey::keypad3, PcKey::keypadPageDown},
    {SDL_SCANCODE_KP_4, PcKey::keypad4, PcKey::keypadLeft},
    {SDL_SCANCODE_KP_5, PcKey::keypad5, PcKey::keypadCentre},
    {SDL_SCANCODE_KP_6, PcKey::keypad6, PcKey::keypadRight},
    {SDL_SCANCODE_KP_7, PcKey::keypad7, PcKey::keypadHome},
    {SDL_SCANCODE_KP_8, PcKey::keypad8, PcKey::keypadUp},
    {SDL_SCANCODE_KP_9, PcKey::keypad9, PcKey::keypadPageUp},
    {SDL_SCANCODE_KP_PERIOD, PcKey::keypadPoint, PcKey::keypadDel},
    {SDL_SCANCODE_LCTRL, PcKey::leftCtrl},
    {SDL_SCANCODE_LSHIFT, PcKey::leftShift},
    {SDL_SCANCODE_LALT, PcKey::leftAlt},
    {SDL_SCANCODE_LGUI, PcKey::leftLogo},
    {SDL_SCANCODE_RCTRL, PcKey::rightCtrl},
    {SDL_SCANCODE_RSHIFT, PcKey::rightShift},
    {SDL_SCANCODE_RALT, PcKey::rightAlt},
    {SDL_SCANCODE_RGUI, PcKey::rightLogo},
    {SDL_SCANCODE_APPLICATION, PcKey::menu},
};

// By scancode: the place, if the PC keyboard has a key there.
constexpr std::array<const Place*, SDL_NUM_SCANCODES> makePlaceAt() {
  std::array<const Place*, SDL_NUM_SCANCODES> at{};
  for (const Place& place : places) at[place.scancode] = &place;
  return at;
}
constexpr std::array<const Place*, SDL_NUM_SCANCODES> placeAt = makePlaceAt();

std::uint8_t modifiersOf(std::uint16_t mod) {
  std::uint8_t modifiers = 0;
  if ((mod & KMOD_SHIFT) != 0) modifiers |= modifierBits::shift;
  if ((mod & KMOD_CTRL) != 0) modifiers |= modifierBits::ctrl;
  if ((mod & KMOD_ALT) != 0) modifiers |= modifierBits::alt;
  if ((mod & KMOD_CAPS) != 0) modifiers |= modifierBits::capsLock;
  if ((mod & KMOD_NUM) != 0) modifiers |= modifierBits::numLock;
  if ((mod & KMOD_SCROLL) != 0) modifiers |= modifierBits::scrollLock;
  return modifiers;
}

// The next character of UTF-8 text, which SDL hands over whole; 0 at its end, U+FFFD for a
// byte that starts no character.
char32_t nextCharacter(const char*& text) {
  const auto lead = static_cast<unsigned char>(*text);
  if (lead == 0) return 0;
  ++text;
  int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (lead >= 0x80 && more == 0) return U'\uFFFD';
  char32_t c = more == 0 ? lead : static_cast<char32_t>(lead & (0x3F >> more));
  for (; more > 0; --more, ++text) {
    const auto next = static_cast<unsigned char>(*text);
    if ((next & 0xC0) != 0x80) return U'\uFFFD';
    c = c << 6 | (next & 0x3Fu);
  }
  return c;
}

}  // namespace

std::optional<PcKey> SdlKeyEvents::pcKeyAt(int scancode, bool keypadDigits) noexcept {
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return std::nullopt;
  const Place* place = placeAt[static_cast<std::size_t>(scancode)];
  if (place == nullptr) return std::nullopt;
  if (place->withoutDigits && !keypadDigits) return place->withoutDigits;
  return place->key;
}

SdlKeyEvents::Handled SdlKeyEvents::handle(const SDL_Event& event) {
  if (event.type == SDL_TEXTINPUT) {
    text(event.text.text);
    return Handled::passed;
  }
  endOfEvents();  // a key-down waiting for its text typed none
  if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) return Handled::passed;

  const SDL_Keysym& keysym = event.key.keysym;
  const bool down = event.type == SDL_KEYDOWN;
  // Alt+Enter, with its repeats and its release, is the window's own.
  if (keysym.scancode == SDL_SCANCODE_RETURN) {
    if (down && event.key.repeat == 0) {
      altEnterDown_ = (keysym.mod & KMOD_ALT) != 0;
      if (altEnterDown_) return Handled::toggleFullScreen;
    } else if (altEnterDown_) {
      altEnterDown_ = down;
      return Handled::passed;
    }
  }

  const std::uint8_t modifiers = modifiersOf(keysym.mod);
  const bool numLock = (keysym.mod & KMOD_NUM) != 0;
  const bool shift = (keysym.mod & KMOD_SHIFT) != 0;
  const std::optional<PcKey> key = pcKeyAt(keysym.scancode, numLock != shift);
  if (!key) return Handled::passed;
  const KeyAction action = !down                   ? KeyAction::release
                           : event.key.repeat != 0 ? KeyAction::repeat
                                                   : KeyAction::press;
  if (!down || usCharacter(*key, false) == 0) {
    keyboard_.report(*key, modifiers, action, emit_);
    // The text of a key that is no character key (a keypad digit) is in the key's events.
    textTaken_ = down;
    return Handled::passed;
  }
  // A character key: what it typed comes with the text that may follow.
  const char base = keysym.sym >= 0x20 && keysym.sym < 0x7F ? static_cast<char>(keysym.sym) : '\0';
  const bool altGrHeld = (keysym.mod & KMOD_RALT) != 0 && (keysym.mod & KMOD_LALT) == 0;
  waiting_ = Down{*key, modifiers, action, base, altGrHeld};
  return Handled::passed;
}

void SdlKeyEvents::text(const char* utf8) {
  if (textTaken_) {
    textTaken_ = false;
    return;
  }
  char32_t c = nextCharacter(utf8);
  if (c != 0 && waiting_) {
    // With right Alt as AltGr, a character that is not the key's own (as Alt with the key types
    // it) comes from the layout's third level: the key typed it, and Alt was not meant.
    const Down& down = *waiting_;
    const bool ownCharacter =
        c == static_cast<char32_t>(usCharacter(down.key, false)) ||
        c == static_cast<char32_t>(usCharacter(down.key, true)) ||
        (down.base != 0 &&
         (c == static_cast<char32_t>(down.base) ||
          c == static_cast<char32_t>(std::toupper(static_cast<unsigned char>(down.base)))));
    if (down.altGrHeld && !ownCharacter)
      waiting_->modifiers &= static_cast<std::uint8_t>(~modifierBits::alt);
    finishDown(typedCp437(c));
    c = nextCharacter(utf8);
  }
  // Text of no key of its own types as the locks and Shift stand, without Ctrl and Alt.
  const std::uint8_t modifiers = modifiersOf(static_cast<std::uint16_t>(SDL_GetModState())) &
                                 (modifierBits::shift | modifierBits::capsLock |
                                  modifierBits::numLock | modifierBits::scrollLock);
  for (; c != 0; c = nextCharacter(utf8))
    keyboard_.report(PcKey::unplaced, modifiers, KeyAction::stroke,
                     PcKeyboard::Typed{typedCp437(c), 0}, emit_);
}

void SdlKeyEvents::finishDown(int character) {
  const Down down = *waiting_;  // NOLINT(bugprone-unchecked-optional-access): both callers do
  waiting_.reset();
  keyboard_.report(down.key, down.modifiers, down.action, PcKeyboard::Typed{character, down.base},
                   emit_);
}

void SdlKeyEvents::endOfEvents() {
  textTaken_ = false;
  if (waiting_) finishDown(0);
}

void SdlKeyEvents::releaseAll() {
  endOfEvents();
  keyboard_.releaseAll(emit_);
}

}  // namespace quillmor
