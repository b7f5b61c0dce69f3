#include "platform/keys/PcKeyboard.hpp"

#include <array>
#include <cstddef>
#include <string_view>

namespace quillmor {

namespace {

constexpr std::uint8_t modShift = modifierBits::shift;
constexpr std::uint8_t modAlt = modifierBits::alt;
constexpr std::uint8_t modCtrl = modifierBits::ctrl;
constexpr std::uint8_t modScroll = modifierBits::scrollLock;
constexpr std::uint8_t modCaps = modifierBits::capsLock;
constexpr std::uint8_t modNum = modifierBits::numLock;

// The modifier keys held.
constexpr std::uint8_t heldLeftShift = 0x01;
constexpr std::uint8_t heldRightShift = 0x02;
constexpr std::uint8_t heldLeftCtrl = 0x04;
constexpr std::uint8_t heldRightCtrl = 0x08;
constexpr std::uint8_t heldLeftAlt = 0x10;
constexpr std::uint8_t heldRightAlt = 0x20;
constexpr std::uint8_t heldShift = heldLeftShift | heldRightShift;
constexpr std::uint8_t heldCtrl = heldLeftCtrl | heldRightCtrl;
constexpr std::uint8_t heldAlt = heldLeftAlt | heldRightAlt;

constexpr std::size_t at(PcKey key) {
  return static_cast<std::size_t>(key);
}

bool isLetter(char c) {
  return c >= 'a' && c <= 'z';
}

}  // namespace

struct alignas(8) PcKeyboard::Key {
  enum class Kind : std::uint8_t {
    character,        // gives a character; Ctrl and Alt act by its base character
    keypadCharacter,  // a digit or sign of the keypad
    function,         // F1-F12
    navigation,       // Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, Del: grey or keypad
    enter,
    tab,
    backspace,
    escape,
    printScreen,
    modifier,    // Shift, Ctrl, Alt, the logo keys, the menu key: events only
    scrollLock,  // events only, but with Ctrl the break key, which queues code 0
    pause,       // the Pause key: a sequence of its own; with Ctrl the break key
    eventsOnly,  // CapsLock, NumLock, keypad 5 without NumLock
  };
  Kind kind = Kind::eventsOnly;
  std::uint8_t make = 0;
  bool grey = false;         // sent with the 0xE0 prefix
  std::uint8_t number = 0;   // function keys: 1-12
  char plain = 0;            // character keys: the US-layout character; keypad: its character
  char shifted = 0;          // character keys: the US-layout character with Shift
  std::uint8_t heldBit = 0;  // modifier keys: the bit of held_ they stand for
  std::uint8_t slot = 0;     // its bit in down_: the make code, plus 128 for a grey key
};

namespace {

using Key = PcKeyboard::Key;
using Kind = Key::Kind;

// The key with its bit in down_.
constexpr Key withSlot(Key key) {
  key.slot = static_cast<std::uint8_t>(key.make | (key.grey ? 0x80 : 0));
  return key;
}

// The US layout's character keys, row by row: the first key and its make code, and the
// characters of the row's keys without and with Shift.
struct UsRow {
  PcKey first;
  std::uint8_t firstMake;
  std::string_view plain;
  std::string_view shifted;
};
constexpr UsRow usRows[] = {
    {PcKey::digit1, 2, "1234567890-=", "!@#$%^&*()_+"},
    {PcKey::q, 16, "qwertyuiop[]", "QWERTYUIOP{}"},
    {PcKey::a, 30, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {PcKey::backslash, 43, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};

constexpr std::array<Key, pcKeyCount> makeKeys() {
  std::array<Key, pcKeyCount> keys{};
  for (const UsRow& row : usRows) {
    for (std::size_t i = 0; i < row.plain.size(); ++i) {
      keys[at(row.first) + i] = {Kind::character, static_cast<std::uint8_t>(row.firstMake + i),
                                 false,           0,
                                 row.plain[i],    row.shifted[i]};
    }
  }
  const auto set = [&keys](PcKey key, Kind kind, std::uint8_t make, bool grey) -> Key& {
    Key& k = keys[at(key)];
    k.kind = kind;
    k.make = make;
    k.grey = grey;
    return k;
  };
  const auto character = [&set](PcKey key, std::uint8_t make, char plain, char shifted) {
    Key& k = set(key, Kind::character, make, false);
    k.plain = plain;
    k.shifted = shifted;
  };
  const auto modifier = [&set](PcKey key, std::uint8_t make, bool grey, std::uint8_t heldBit) {
    set(key, Kind::modifier, make, grey).heldBit = heldBit;
  };
  const auto keypadCharacter = [&set](PcKey key, std::uint8_t make, bool grey, char c) {
    set(key, Kind::keypadCharacter, make, grey).plain = c;
  };

  character(PcKey::space, scanCodes::space, ' ', ' ');
  character(PcKey::key102, scanCodes::key102, '\\', '|');
  character(PcKey::unplaced, scanCodes::none, 0, 0);

  set(PcKey::esc, Kind::escape, scanCodes::esc, false);
  set(PcKey::backspace, Kind::backspace, scanCodes::backspace, false);
  set(PcKey::tab, Kind::tab, scanCodes::tab, false);
  set(PcKey::enter, Kind::enter, scanCodes::enter, false);
  set(PcKey::capsLock, Kind::eventsOnly, scanCodes::capsLock, false);
  modifier(PcKey::leftShift, scanCodes::leftShift, false, heldLeftShift);
  modifier(PcKey::rightShift, scanCodes::rightShift, false, heldRightShift);
  modifier(PcKey::leftCtrl, scanCodes::ctrl, false, heldLeftCtrl);
  modifier(PcKey::rightCtrl, scanCodes::ctrl, true, heldRightCtrl);
  modifier(PcKey::leftAlt, scanCodes::alt, false, heldLeftAlt);
  modifier(PcKey::rightAlt, scanCodes::alt, true, heldRightAlt);
  modifier(PcKey::leftLogo, scanCodes::leftLogo, true, 0);
  modifier(PcKey::rightLogo, scanCodes::rightLogo, true, 0);
  modifier(PcKey::menu, scanCodes::menu, true, 0);

  for (int n = 1; n <= 12; ++n) {
    const int make = n <= 10 ? scanCodes::f1 + n - 1 : scanCodes::f11 + n - 11;
    set(static_cast<PcKey>(at(PcKey::f1) + static_cast<std::size_t>(n) - 1), Kind::function,
        static_cast<std::uint8_t>(make), false)
        .number = static_cast<std::uint8_t>(n);
  }
  set(PcKey::printScreen, Kind::printScreen, scanCodes::printScreen, true);
  set(PcKey::scrollLock, Kind::scrollLock, scanCodes::scrollLock, false);
  set(PcKey::pause, Kind::pause, scanCodes::none, false);

  set(PcKey::ins, Kind::navigation, scanCodes::ins, true);
  set(PcKey::del, Kind::navigation, scanCodes::del, true);
  set(PcKey::home, Kind::navigation, scanCodes::home, true);
  set(PcKey::end, Kind::navigation, scanCodes::end, true);
  set(PcKey::pageUp, Kind::navigation, scanCodes::pageUp, true);
  set(PcKey::pageDown, Kind::navigation, scanCodes::pageDown, true);
  set(PcKey::up, Kind::navigation, scanCodes::up, true);
  set(PcKey::down, Kind::navigation, scanCodes::down, true);
  set(PcKey::left, Kind::navigation, scanCodes::left, true);
  set(PcKey::right, Kind::navigation, scanCodes::right, true);

  set(PcKey::numLock, Kind::eventsOnly, scanCodes::numLock, false);
  keypadCharacter(PcKey::keypadDivide, scanCodes::keypadDivide, true, '/');
  keypadCharacter(PcKey::keypadMultiply, scanCodes::keypadMultiply, false, '*');
  keypadCharacter(PcKey::keypadMinus, scanCodes::keypadMinus, false, '-');
  keypadCharacter(PcKey::keypadPlus, scanCodes::keypadPlus, false, '+');
  set(PcKey::keypadEnter, Kind::enter, scanCodes::keypadEnter, true);
  // The digit keys 0-9 and the point share their make codes with the grey keys they act as
  // without NumLock.
  constexpr std::uint8_t digitMakes[11] = {scanCodes::ins,      scanCodes::end,  scanCodes::down,
                                           scanCodes::pageDown, scanCodes::left, scanCodes::keypad5,
                                           scanCodes::right,    scanCodes::home, scanCodes::up,
                                           scanCodes::pageUp,   scanCodes::del};
  for (std::size_t i = 0; i < 11; ++i) {
    keypadCharacter(static_cast<PcKey>(at(PcKey::keypad0) + i), digitMakes[i], false,
                    i < 10 ? static_cast<char>('0' + i) : '.');
    set(static_cast<PcKey>(at(PcKey::keypadIns) + i), i == 5 ? Kind::eventsOnly : Kind::navigation,
        digitMakes[i], false);
  }
  for (Key& key : keys) key = withSlot(key);
  return keys;
}

constexpr std::array<Key, pcKeyCount> keys = makeKeys();

// Every key but the two without a make code of their own has one.
constexpr bool everyKeyHasItsMakeCode() {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto key = static_cast<PcKey>(i);
    if ((keys[i].make == scanCodes::none) != (key == PcKey::unplaced || key == PcKey::pause))
      return false;
  }
  return true;
}
static_assert(everyKeyHasItsMakeCode());
static_assert(keys[at(PcKey::q)].make == 16 && keys[at(PcKey::m)].make == 50 &&
              keys[at(PcKey::equals)].make == 13 && keys[at(PcKey::backquote)].make == 41 &&
              keys[at(PcKey::slash)].make == 53 && keys[at(PcKey::c)].make == 46 &&
              keys[at(PcKey::f10)].make == scanCodes::f10 &&
              keys[at(PcKey::keypadPoint)].plain == '.' &&
              keys[at(PcKey::keypadDel)].make == scanCodes::del);

// The modifier keys that can still be held when a key comes with these of Shift, Alt and Ctrl.
constexpr std::array<std::uint8_t, 8> makeHeldWith() {
  std::array<std::uint8_t, 8> table{};
  for (std::size_t mods = 0; mods < table.size(); ++mods) {
    if ((mods & modShift) != 0) table[mods] |= heldShift;
    if ((mods & modAlt) != 0) table[mods] |= heldAlt;
    if ((mods & modCtrl) != 0) table[mods] |= heldCtrl;
  }
  return table;
}
constexpr std::array<std::uint8_t, 8> heldWith = makeHeldWith();
static_assert((modShift | modAlt | modCtrl) == 7);

// The shift state bits of Ctrl, Alt and the locks, by modifiers.
constexpr std::array<std::uint8_t, 256> makeStateBits() {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t mods = 0; mods < table.size(); ++mods) {
    if ((mods & modCtrl) != 0) table[mods] |= shiftBits::ctrl;
    if ((mods & modAlt) != 0) table[mods] |= shiftBits::alt;
    if ((mods & modScroll) != 0) table[mods] |= shiftBits::scrollLock;
    if ((mods & modCaps) != 0) table[mods] |= shiftBits::capsLock;
    if ((mods & modNum) != 0) table[mods] |= shiftBits::numLock;
  }
  return table;
}
constexpr std::array<std::uint8_t, 256> stateBits = makeStateBits();

// With Ctrl the Pause key is the break key: the grey ScrollLock.
constexpr Key breakKey = withSlot({Kind::scrollLock, scanCodes::scrollLock, true});

// The key in each place of down_; the two names of a keypad key share one.
constexpr std::array<const Key*, 256> makeKeyAt() {
  std::array<const Key*, 256> keyAt{};
  for (const Key& key : keys) {
    if (key.kind != Kind::pause && keyAt[key.slot] == nullptr) keyAt[key.slot] = &key;
  }
  keyAt[breakKey.slot] = &breakKey;
  return keyAt;
}
constexpr std::array<const Key*, 256> keyAt = makeKeyAt();

constexpr std::array<UsKeystroke, 128> makeUsKeystrokes() {
  std::array<UsKeystroke, 128> table{};
  for (const UsRow& row : usRows) {
    for (std::size_t i = 0; i < row.plain.size(); ++i) {
      const auto key = static_cast<PcKey>(at(row.first) + i);
      table[static_cast<unsigned char>(row.plain[i])] = {key, false};
      table[static_cast<unsigned char>(row.shifted[i])] = {key, true};
    }
  }
  table[' '] = {PcKey::space, false};
  return table;
}

// Extended codes of the grey keys with Ctrl; those of the 101-key keyboard alone (Ctrl+Up,
// Ctrl+Down, Ctrl+Ins, Ctrl+Del) are codes the key read drops.
std::uint8_t ctrlNavigationCode(std::uint8_t make) {
  switch (make) {
    case scanCodes::home:
      return 119;
    case scanCodes::up:
      return 141;
    case scanCodes::pageUp:
      return 132;
    case scanCodes::left:
      return 115;
    case scanCodes::right:
      return 116;
    case scanCodes::end:
      return 117;
    case scanCodes::down:
      return 145;
    case scanCodes::pageDown:
      return 118;
    case scanCodes::ins:
      return 146;
    default:
      return 147;  // Del
  }
}

// The key a make puts in the key queue, as the PC keyboard BIOS reports it. Combinations only
// the 101-key keyboard reports get its extended codes, which the key read drops. For a
// character key, `character` is the code page 437 code it types (0: none) and `base` the
// character Ctrl and Alt act by.
bool pendingKey(const Key& key, std::uint8_t character, char base, std::uint8_t mods,
                PendingKey& out) {
  const bool shift = (mods & modShift) != 0;
  const bool ctrl = (mods & modCtrl) != 0;
  const bool alt = (mods & modAlt) != 0;
  const auto extended = [&](int code) {
    out = PendingKey{0, static_cast<std::uint8_t>(code)};
    return true;
  };
  const auto typed = [&](int c) {
    out = PendingKey{static_cast<std::uint8_t>(c), key.make};
    return true;
  };
  switch (key.kind) {
    case Kind::function: {
      const int n = key.number;
      if (n <= 10) return extended((alt ? 103 : ctrl ? 93 : shift ? 83 : 58) + n);
      return extended((alt ? 128 : ctrl ? 126 : shift ? 124 : 122) + n);
    }
    case Kind::navigation:
      if (alt) return extended(key.make + 80);
      if (ctrl) return extended(ctrlNavigationCode(key.make));
      return extended(key.make);
    case Kind::enter:
      if (alt) return extended(key.make);
      return typed(ctrl ? 10 : 13);
    case Kind::tab:
      if (alt) return extended(165);
      if (ctrl) return extended(148);
      if (shift) return extended(key.make);
      return typed(9);
    case Kind::backspace:
      if (alt) return extended(key.make);
      return typed(ctrl ? 127 : 8);
    case Kind::escape:
      if (alt) return extended(key.make);
      return typed(27);
    case Kind::printScreen:
      if (ctrl && !alt) return extended(114);
      return false;
    case Kind::scrollLock:
      if (ctrl && !alt) return extended(0);
      return false;
    case Kind::keypadCharacter:
      if (ctrl || alt) return false;
      return typed(key.plain);
    case Kind::character:
      break;
    default:
      return false;
  }
  const char b = base;
  if (ctrl && alt) return false;
  if (b == ' ') return typed(32);
  if (alt) {
    if (isLetter(b)) return extended(key.make);
    if (b >= '1' && b <= '9') return extended(120 + (b - '1'));
    if (b == '0') return extended(129);
    if (b == '-') return extended(130);
    if (b == '=') return extended(131);
    if (b != 0) return extended(key.make);  // Alt with punctuation: 101-key only
    return false;
  }
  if (ctrl) {
    if (isLetter(b)) return typed(b - 'a' + 1);
    switch (b) {
      case '2':
        return extended(3);  // the code of Ctrl+2, which the key read gives as character 0
      case '6':
        return typed(30);
      case '-':
        return typed(31);
      case '[':
        return typed(27);
      case ']':
        return typed(29);
      case '\\':
        return typed(28);
      default:
        return false;
    }
  }
  if (character == 0) return false;
  return typed(character);
}

}  // namespace

constinit const std::array<UsKeystroke, 128> usKeystrokes = makeUsKeystrokes();

char usCharacter(PcKey key, bool shifted) noexcept {
  const Key& k = keys[at(key)];
  if (k.kind != Kind::character) return 0;
  return shifted ? k.shifted : k.plain;
}

inline std::uint8_t PcKeyboard::shiftState(const Key& k, std::uint8_t mods) const noexcept {
  if (k.kind == Kind::modifier) {
    // A modifier key's own group shows the keys held before this event: the PC reports the
    // state it has not yet updated.
    const auto before = [&](std::uint8_t group, std::uint8_t modifier) {
      if ((k.heldBit & group) == 0) return;
      mods = static_cast<std::uint8_t>((held_ & group) != 0 ? mods | modifier : mods & ~modifier);
    };
    before(heldShift, modShift);
    before(heldCtrl, modCtrl);
    before(heldAlt, modAlt);
  }
  // Shift shows as the Shift keys held, as the left one where none is known to be.
  constexpr std::uint8_t shiftKeys[4] = {shiftBits::leftShift, shiftBits::leftShift,
                                         shiftBits::rightShift,
                                         shiftBits::leftShift | shiftBits::rightShift};
  static_assert(heldShift == 3 && heldLeftShift == 1);
  const std::uint8_t shift = (mods & modShift) != 0 ? shiftKeys[held_ & heldShift] : 0;
  return static_cast<std::uint8_t>(stateBits[mods] | shift | (insert_ ? shiftBits::insert : 0));
}

inline void PcKeyboard::noteHeld(const Key& k, std::uint8_t mods, KeyAction action) noexcept {
  if (k.kind == Kind::modifier) {
    if (action == KeyAction::release) {
      held_ = static_cast<std::uint8_t>(held_ & ~k.heldBit);
    } else if (action != KeyAction::stroke) {
      held_ = static_cast<std::uint8_t>(held_ | k.heldBit);
    }
    return;
  }
  // A key's modifiers say what is held: forget held keys whose release went unseen.
  held_ &= heldWith[mods & (modShift | modAlt | modCtrl)];
}

// The events of a key: inline, as every key takes this path.
inline void PcKeyboard::events(const Key& key, std::uint8_t mods, KeyAction action,
                               std::uint8_t character, char base, const Emit& emit) {
  const std::uint8_t shift = shiftState(key, mods);
  noteHeld(key, mods, action);
  const std::uint64_t bit = std::uint64_t{1} << (key.slot % 64);
  std::uint64_t& word = down_[key.slot / 64];
  if (action == KeyAction::press || action == KeyAction::repeat) {
    word |= bit;
  } else if ((word & bit) != 0) {  // written only when it changes: most keys are not down
    word &= ~bit;
  }
  if (action != KeyAction::release) {
    if (key.grey) emit(KeyEvent{scanCodes::extendedPrefix, shift, false, {}});
    KeyEvent make{key.make, shift, false, {}};
    make.hasKey = pendingKey(key, character, base, mods, make.key);
    emit(make);
  }
  if (action == KeyAction::release || action == KeyAction::stroke) {
    if (key.grey) emit(KeyEvent{scanCodes::extendedPrefix, shift, false, {}});
    emit(KeyEvent{static_cast<std::uint8_t>(key.make | scanCodes::releaseBit), shift, false, {}});
  }
  // Ins turns the insert state at its press, not at its repeats; its own events show the state
  // before, as the keyboard reports what it has not yet handled.
  if (key.make == scanCodes::ins && key.kind == Kind::navigation &&
      (action == KeyAction::press || action == KeyAction::stroke))
    insert_ = !insert_;
}

void PcKeyboard::report(PcKey pcKey, std::uint8_t mods, KeyAction action, Typed typed,
                        const Emit& emit) {
  locks_ = static_cast<std::uint8_t>(mods & (modScroll | modCaps | modNum));
  const Key* key = &keys[at(pcKey)];
  std::uint8_t character = 0;
  char base = 0;
  if (key->kind == Kind::character) {
    base = typed.base != 0 ? typed.base : key->plain;
    if (typed.character != Typed::usLayout) {
      character = static_cast<std::uint8_t>(typed.character);
    } else {
      const bool shift = (mods & modShift) != 0;
      const bool upper = isLetter(key->plain) ? shift != ((mods & modCaps) != 0) : shift;
      character = static_cast<std::uint8_t>(upper ? key->shifted : key->plain);
    }
  } else if (key->kind == Kind::pause) {
    if ((mods & modCtrl) == 0) return pause(mods, action, emit);
    key = &breakKey;
  }
  events(*key, mods, action, character, base, emit);
}

void PcKeyboard::pause(std::uint8_t mods, KeyAction action, const Emit& emit) {
  // The keyboard sends the Pause key's make and release codes at once when it goes down: the
  // pause prefix with Ctrl and NumLock codes, which no other key sends so.
  if (action == KeyAction::release || action == KeyAction::repeat) return;
  const std::uint8_t shift = shiftState(keys[at(PcKey::pause)], mods);
  for (const std::uint8_t code :
       {scanCodes::pausePrefix, scanCodes::ctrl, scanCodes::numLock, scanCodes::pausePrefix,
        static_cast<std::uint8_t>(scanCodes::ctrl | scanCodes::releaseBit),
        static_cast<std::uint8_t>(scanCodes::numLock | scanCodes::releaseBit)})
    emit(KeyEvent{code, shift, false, {}});
}

void PcKeyboard::releaseAll(const Emit& emit) {
  // The other keys first, so that their releases show the modifiers still held.
  for (const bool modifiers : {false, true}) {
    for (std::size_t slot = 0; slot < keyAt.size(); ++slot) {
      if ((down_[slot / 64] >> (slot % 64) & 1) == 0) continue;
      const Key& key = *keyAt[slot];
      if ((key.kind == Kind::modifier) != modifiers) continue;
      std::uint8_t mods = locks_;
      if ((held_ & heldShift) != 0) mods |= modShift;
      if ((held_ & heldCtrl) != 0) mods |= modCtrl;
      if ((held_ & heldAlt) != 0) mods |= modAlt;
      events(key, mods, KeyAction::release, 0, 0, emit);
    }
  }
}

}  // namespace quillmor
