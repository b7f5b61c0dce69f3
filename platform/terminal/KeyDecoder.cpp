/*
 * Finds out which PC key, modifiers and action a terminal's key sequence means and reports them to
 * keyboard_. feed() and expire() take finished sequences from reader_ and pass them to dispatch(),
 * which picks a handler by kind. Codes are looked up in indexes built at compile time from the
 * dialects' tables; kittyKey() also works out keys that give text. Modifiers add up on the way:
 * Alt from an Esc prefix, those of the parameters, then those a table entry carries.
 */
#include "platform/terminal/KeyDecoder.hpp"

#include <string_view>

#include "platform/Cp437.hpp"
#include "platform/terminal/TerminalKeyTables.hpp"

namespace quillmor {

namespace {

namespace keys = terminalKeys;
using Kind = KeySequence::Kind;
using Typed = PcKeyboard::Typed;

constexpr keys::KeyIndex<128> controlIndex(0, {keys::controlBytes});
constexpr keys::KeyIndex<128> csiCursorIndex(0, {keys::xterm::cursorFinals,
                                                 {&keys::xterm::backTab, 1}});
constexpr keys::KeyIndex<128> csiShiftArrowIndex(0, {keys::rxvt::shiftArrows});
constexpr keys::KeyIndex<35> tildeIndex(0,
                                        {keys::xterm::tildeNumbers, keys::rxvt::shiftFunctionKeys});
constexpr keys::KeyIndex<128> ss3Index(0, {keys::xterm::cursorFinals, keys::rxvt::ctrlArrows,
                                           keys::xterm::applicationKeypad});
constexpr keys::KeyIndex<5> linuxIndex('A', {keys::linuxConsole::functionKeys});
constexpr keys::KeyIndex<128> kittyControlIndex(0, {keys::kitty::controlKeys});
constexpr keys::KeyIndex<128> kittyFunctionalIndex(keys::kitty::privateUseFirst,
                                                   {keys::kitty::functionalKeys});

// The modifiers of a parameter "1 + bits" (absent or 0: none).
std::uint8_t modifiersOf(std::uint32_t parameter) {
  // The parameter is one more than the bits, so the 1 must come off before masking: 5 gives 4, 6
  // gives 5. Bits outside keys::known are dropped.
  if (parameter <= 1) return 0;
  return static_cast<std::uint8_t>((parameter - 1) & keys::known);
}

bool isLetter(char c) {
  return c >= 'a' && c <= 'z';
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, const Emit& emit) {
  // One read() need not use up all input, so the loop relies on it taking what it used off the
  // front of bytes.
  while (!bytes.empty()) {
    for (const KeySequence& sequence : reader_.read(bytes)) dispatch(sequence, emit);
  }
}

void KeyDecoder::expire(const Emit& emit) {
  for (const KeySequence& sequence : reader_.expire()) dispatch(sequence, emit);
}

void KeyDecoder::dispatch(const KeySequence& s, const Emit& emit) {
  const std::uint8_t mods = s.alt ? keys::alt : 0;
  switch (s.kind) {
    case Kind::character:
      if (s.value >= 0x80) return character(s.value, mods, emit);
      return plainByte(static_cast<std::uint8_t>(s.value), mods, emit);
    case Kind::control:
      return plainByte(static_cast<std::uint8_t>(s.value), mods, emit);
    case Kind::csi:
      return csi(s, mods, emit);
    case Kind::ss3:
      return ss3(s, mods, emit);
    case Kind::linuxFunction:
      if (const keys::Found& f = linuxIndex.find(s.value); f.found)
        keyboard_.report(f.key, mods | f.modifiers, unreportedAction(), emit);
      return;
    case Kind::answer:
    case Kind::osc:
      if (answers_) answers_(s);
      return;
  }
}

// Plain bytes carry no release, so they are strokes in kitty mode too, unlike what
// unreportedAction() would give.
void KeyDecoder::plainByte(std::uint8_t b, std::uint8_t mods, const Emit& emit) {
  if (b >= 0x20 && b < 0x7F) {
    const UsKeystroke us = usKeystroke(b);
    keyboard_.report(us.key, mods | (us.shifted ? keys::shift : 0), KeyAction::stroke, Typed{b, 0},
                     emit);
    return;
  }
  // Asked before the Ctrl+letter range below, which would otherwise take bytes that have a key of
  // their own.
  if (const keys::Found& f = controlIndex.find(b); f.found) {
    keyboard_.report(f.key, mods | f.modifiers, KeyAction::stroke, emit);
    return;
  }
  if (b == keys::ctrlSAsPause.code && !kitty_) {
    keyboard_.report(keys::ctrlSAsPause.key, mods | keys::ctrlSAsPause.modifiers, KeyAction::stroke,
                     emit);
    return;
  }
  if (b >= 0x01 && b <= 0x1A) {
    // 0x03 becomes 'a' + 3 - 1 = 'c', so Ctrl+C.
    keyboard_.report(usKeystroke(U'a' + b - 1).key, mods | keys::ctrl, KeyAction::stroke, emit);
  }
}

// A character from UTF-8: its key is unknown.
void KeyDecoder::character(char32_t c, std::uint8_t mods, const Emit& emit) {
  keyboard_.report(PcKey::unplaced, mods, KeyAction::stroke, Typed{typedCp437(c), 0}, emit);
}

void KeyDecoder::csi(const KeySequence& s, std::uint8_t mods, const Emit& emit) {
  const SequenceParams& p = s.params;
  const char32_t final = s.value;
  mods |= modifiersOf(p.get(1, 0, 1));
  KeyAction action = unreportedAction();
  // An event type is the second part of the second parameter: in ESC [ 1 ; 5 : 3 C the 5 gives the
  // modifiers and the 3 a release. Without one, the mode decides.
  if (p.get(1, 1, 0) != 0) {
    const std::uint32_t type = p.get(1, 1, 1);
    action = type == 2 ? KeyAction::repeat : type == 3 ? KeyAction::release : KeyAction::press;
  }
  const std::uint32_t first = p.get(0, 0, 1);

  if (final == 'u')
    return kittyKey(p.get(0, 0, 0), p.get(0, 1, 0), p.get(0, 2, 0), mods, action, emit);
  if (const keys::Found& f = csiCursorIndex.find(final); f.found) {
    if (first > 1) return;  // not a key (a cursor report, say)
    return keyboard_.report(f.key, mods | f.modifiers, action, emit);
  }
  if (const keys::Found& f = csiShiftArrowIndex.find(final); f.found) {
    if (p.count != 0) return;
    return keyboard_.report(f.key, mods | f.modifiers, action, emit);
  }
  if (final != '~') {
    // rxvt puts another final byte in place of '~' to tell the modifiers: ESC [ 3 $ looks up 3 as
    // ESC [ 3 ~ does and adds the modifiers of '$'.
    const keys::rxvt::ModifierFinal* modifierFinal = nullptr;
    for (const keys::rxvt::ModifierFinal& m : keys::rxvt::modifierFinals) {
      if (m.final == final) modifierFinal = &m;
    }
    if (modifierFinal == nullptr) return;  // focus events, reports and the rest
    if (p.count != 1) return;
    mods |= modifierFinal->modifiers;
  } else if (first == keys::xterm::modifyOtherKeys) {
    // Here the third parameter is the character's code; the second, the modifiers, is already in
    // mods.
    return kittyKey(p.get(2, 0, 0), 0, 0, mods, action, emit);
  }
  // Bracketed paste marks and other numbers are no keys.
  if (const keys::Found& f = tildeIndex.find(first); f.found)
    keyboard_.report(f.key, mods | f.modifiers, action, emit);
}

void KeyDecoder::ss3(const KeySequence& s, std::uint8_t mods, const Emit& emit) {
  const SequenceParams& p = s.params;
  // ESC O 5 P and ESC O 1 ; 5 P both give 5; with no parameter the default 1 means no modifiers.
  mods |= modifiersOf(p.get(p.count >= 2 ? 1 : 0, 0, 1));
  if (const keys::Found& f = ss3Index.find(s.value); f.found)
    keyboard_.report(f.key, mods | f.modifiers, unreportedAction(), emit);
}

void KeyDecoder::kittyKey(std::uint32_t code, std::uint32_t shifted, std::uint32_t base,
                          std::uint8_t mods, KeyAction action, const Emit& emit) {
  // Control codes are looked up first because the range check below drops whatever is under 0x20.
  if (const keys::Found& f = kittyControlIndex.find(code); f.found)
    return keyboard_.report(f.key, mods, action, emit);
  if (const keys::Found& f = kittyFunctionalIndex.find(code); f.found)
    return keyboard_.report(f.key, mods, action, emit);
  // Other keys of the private-use area (F13 and up, media keys, ...) and control codes.
  if (code < 0x20 ||
      (code >= keys::kitty::privateUseFirst && code <= keys::kitty::privateUseLast) ||
      code > 0x10FFFF)
    return;

  // A key that gives text. Its place is that of the key on the US layout (the base-layout key
  // where the terminal reports it); Ctrl and Alt act on the key's character, or on the
  // base-layout key where the character is no ASCII.
  const UsKeystroke us = code < 0x80 ? usKeystroke(code) : UsKeystroke{};
  PcKey key = us.key;
  char b = usCharacter(us.key, false);
  // A Cyrillic es (0x441) with base 'c' gets the C key and b = 'c', so Ctrl has a letter to act
  // on. On a French layout 'a' with base 'q' takes the Q key's place but keeps b = 'a'.
  if (base != 0 && base < 0x80) {
    if (const PcKey baseKey = usKeystroke(base).key; baseKey != PcKey::unplaced) {
      key = baseKey;
      if (code >= 0x80) b = usCharacter(baseKey, false);
    }
  }
  char32_t produced = code;
  const bool shift = (mods & keys::shift) != 0;
  if (code < 0x80 && isLetter(b)) {
    // Shift and Caps Lock cancel each other: with both on, 'a' stays 'a'. An upper-case code goes
    // through here as well, since b is the unshifted character.
    const bool upper = shift != ((mods & keys::capsLock) != 0);
    produced = static_cast<char32_t>(upper ? b - 'a' + 'A' : b);
  } else if (shift && !us.shifted) {
    // The terminal's own shifted character goes before the US layout: Shift+2 with '"' reported
    // gives '"', without it '@'.
    if (shifted != 0) {
      produced = shifted;
    } else if (code < 0x80) {
      produced = static_cast<char32_t>(usCharacter(us.key, true));
    }
  }
  // A character outside code page 437 still counts with Ctrl or Alt by its base-layout key.
  keyboard_.report(key, mods, action, Typed{typedCp437(produced), b}, emit);
}

}  // namespace quillmor
