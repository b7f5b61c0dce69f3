#include "platform/terminal/KeyDecoder.hpp"

#include <algorithm>
#include <string_view>

#include "platform/terminal/Cp437.hpp"

namespace quillmor {

namespace {

// Modifier bits as terminals encode them (xterm: parameter - 1; kitty the same, with locks).
constexpr std::uint8_t modShift = 1;
constexpr std::uint8_t modAlt = 2;
constexpr std::uint8_t modCtrl = 4;
constexpr std::uint8_t modCaps = 64;
constexpr std::uint8_t modNum = 128;
constexpr std::uint8_t modKnown = modShift | modAlt | modCtrl | modCaps | modNum;

// Modifier keys held, from kitty's reports of them.
constexpr std::uint8_t heldLeftShift = 0x01;
constexpr std::uint8_t heldRightShift = 0x02;
constexpr std::uint8_t heldLeftCtrl = 0x04;
constexpr std::uint8_t heldRightCtrl = 0x08;
constexpr std::uint8_t heldLeftAlt = 0x10;
constexpr std::uint8_t heldRightAlt = 0x20;
constexpr std::uint8_t heldShift = heldLeftShift | heldRightShift;
constexpr std::uint8_t heldCtrl = heldLeftCtrl | heldRightCtrl;
constexpr std::uint8_t heldAlt = heldLeftAlt | heldRightAlt;

constexpr std::uint8_t esc = 0x1B;

// A key of the US layout: its make code, its unshifted character, and whether the character
// looked up is the shifted one; `other` is the key's shifted character (for unshifted ones).
struct UsKey {
  std::uint8_t scan = 0;
  char base = 0;
  bool shifted = false;
  char other = 0;
};

constexpr std::array<UsKey, 128> makeUsLayout() {
  struct Row {
    std::uint8_t firstScan;
    std::string_view plain;
    std::string_view shifted;
  };
  constexpr Row rows[] = {
      {2, "1234567890-=", "!@#$%^&*()_+"},
      {16, "qwertyuiop[]", "QWERTYUIOP{}"},
      {30, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
      {43, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
  };
  std::array<UsKey, 128> table{};
  for (const Row& row : rows) {
    for (std::size_t i = 0; i < row.plain.size(); ++i) {
      const auto scan = static_cast<std::uint8_t>(row.firstScan + i);
      const char plain = row.plain[i];
      const char shifted = row.shifted[i];
      table[static_cast<std::size_t>(plain)] = {scan, plain, false, shifted};
      table[static_cast<std::size_t>(shifted)] = {scan, plain, true, shifted};
    }
  }
  table[' '] = {57, ' ', false, ' '};
  return table;
}

constexpr std::array<UsKey, 128> usLayout = makeUsLayout();
static_assert(usLayout['q'].scan == 16 && usLayout['m'].scan == 50 && usLayout['='].scan == 13 &&
              usLayout['~'].scan == 41 && usLayout['?'].scan == 53 && usLayout['c'].scan == 46);

bool isLetter(char c) {
  return c >= 'a' && c <= 'z';
}

// Parameters of a sequence: up to four, each with up to three colon-separated parts. An
// empty part reads as 0.
struct Params {
  static constexpr int maxParams = 4;
  static constexpr int maxParts = 3;
  std::array<std::array<std::uint32_t, maxParts>, maxParams> value{};
  std::array<int, maxParams> parts{};  // parts present (the last one given, counted from 1)
  int count = 0;

  std::uint32_t get(int param, int part, std::uint32_t fallback) const {
    if (param >= count || parts[param] <= part) return fallback;
    return value[param][part];
  }
};

bool parseParams(const std::uint8_t* bytes, std::size_t size, Params& out) {
  out = Params{};
  if (size == 0) return true;
  out.count = 1;
  int param = 0;
  int part = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = bytes[i];
    if (b >= '0' && b <= '9') {
      if (param < Params::maxParams && part < Params::maxParts) {
        auto& v = out.value[param][part];
        v = std::min<std::uint32_t>(v * 10 + (b - '0'), 9'999'999);
        out.parts[param] = std::max(out.parts[param], part + 1);
      }
    } else if (b == ';') {
      ++param;
      part = 0;
      out.count = std::min(param + 1, Params::maxParams);
    } else if (b == ':') {
      ++part;
      if (param < Params::maxParams) out.parts[param] = std::max(out.parts[param], part);
    } else {
      return false;
    }
  }
  return true;
}

// The modifiers of a parameter "1 + bits" (absent or 0: none).
std::uint8_t modifiersOf(std::uint32_t parameter) {
  if (parameter <= 1) return 0;
  return static_cast<std::uint8_t>((parameter - 1) & modKnown);
}

// Extended codes of the grey keys with Ctrl; those of the 101-key keyboard alone (Ctrl+Up,
// Ctrl+Down, Ctrl+Ins, Ctrl+Del) are codes the key read drops.
std::uint8_t ctrlNavigationCode(std::uint8_t scan) {
  switch (scan) {
    case 71:
      return 119;  // Home
    case 72:
      return 141;  // Up
    case 73:
      return 132;  // PgUp
    case 75:
      return 115;  // Left
    case 77:
      return 116;  // Right
    case 79:
      return 117;  // End
    case 80:
      return 145;  // Down
    case 81:
      return 118;  // PgDn
    case 82:
      return 146;  // Ins
    default:
      return 147;  // Del
  }
}

}  // namespace

struct KeyDecoder::Key {
  enum class Kind : std::uint8_t {
    character,        // gives a character; Ctrl and Alt act by its US-layout base character
    keypadCharacter,  // a digit or sign of the keypad
    function,         // F1-F12
    navigation,       // Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, Del
    enter,
    tab,
    backspace,
    escape,
    printScreen,
    modifier,    // Shift, Ctrl, Alt, the logo keys: events only
    scrollLock,  // events only, but with Ctrl the break key, which leaves code 0
    pauseKey,    // the 101-key keyboard's Pause key; with Ctrl the break key
    noKey,       // events only: NumLock, CapsLock, Ctrl+S as the pause key, keypad 5, characters
                 // outside code page 437
  };
  Kind kind = Kind::noKey;
  std::uint8_t scan = 0;
  bool grey = false;           // sent with the 0xE0 prefix
  std::uint8_t number = 0;     // function keys: 1-12
  std::uint8_t character = 0;  // character keys: the code page 437 code it gives
  char base = 0;               // character keys: the unshifted US-layout character, or 0
  std::uint8_t heldBit = 0;    // modifier keys: the bit of held_ they stand for
};

namespace {

using Key = KeyDecoder::Key;
using KeyKind = Key::Kind;

Key plainKey(KeyKind kind, std::uint8_t scan, bool grey = false) {
  Key key;
  key.kind = kind;
  key.scan = scan;
  key.grey = grey;
  return key;
}

Key functionKey(int number) {
  Key key = plainKey(KeyKind::function,
                     static_cast<std::uint8_t>(number <= 10 ? 58 + number : 76 + number));
  key.number = static_cast<std::uint8_t>(number);
  return key;
}

Key navigationKey(std::uint8_t scan, bool grey = true) {
  return plainKey(KeyKind::navigation, scan, grey);
}

Key usKey(char c, std::uint8_t character) {
  const UsKey& us = usLayout[static_cast<std::size_t>(c)];
  Key key = plainKey(KeyKind::character, us.scan);
  key.character = character;
  key.base = us.base;
  return key;
}

Key modifierKey(std::uint8_t scan, bool grey, std::uint8_t heldBit) {
  Key key = plainKey(KeyKind::modifier, scan, grey);
  key.heldBit = heldBit;
  return key;
}

Key keypadCharacter(std::uint8_t scan, char c, bool grey = false) {
  Key key = plainKey(KeyKind::keypadCharacter, scan, grey);
  key.character = static_cast<std::uint8_t>(c);
  return key;
}

constexpr std::uint8_t keypadDigitScans[10] = {82, 79, 80, 81, 75, 76, 77, 71, 72, 73};

// The key a make puts in the key queue, as the PC keyboard BIOS reports it. Combinations only
// the 101-key keyboard reports get its extended codes, which the key read drops.
bool pendingKey(const Key& key, std::uint8_t mods, PendingKey& out) {
  const bool shift = (mods & modShift) != 0;
  const bool ctrl = (mods & modCtrl) != 0;
  const bool alt = (mods & modAlt) != 0;
  const auto extended = [&](int code) {
    out = PendingKey{0, static_cast<std::uint8_t>(code)};
    return true;
  };
  const auto character = [&](int c) {
    out = PendingKey{static_cast<std::uint8_t>(c), key.scan};
    return true;
  };
  switch (key.kind) {
    case KeyKind::function: {
      const int n = key.number;
      if (n <= 10) return extended((alt ? 103 : ctrl ? 93 : shift ? 83 : 58) + n);
      return extended((alt ? 128 : ctrl ? 126 : shift ? 124 : 122) + n);
    }
    case KeyKind::navigation:
      if (alt) return extended(key.scan + 80);
      if (ctrl) return extended(ctrlNavigationCode(key.scan));
      return extended(key.scan);
    case KeyKind::enter:
      if (alt) return extended(28);
      return character(ctrl ? 10 : 13);
    case KeyKind::tab:
      if (alt) return extended(165);
      if (ctrl) return extended(148);
      if (shift) return extended(15);
      return character(9);
    case KeyKind::backspace:
      if (alt) return extended(14);
      return character(ctrl ? 127 : 8);
    case KeyKind::escape:
      if (alt) return extended(1);
      return character(27);
    case KeyKind::printScreen:
      if (ctrl && !alt) return extended(114);
      return false;
    case KeyKind::scrollLock:
      if (ctrl && !alt) return extended(0);
      return false;
    case KeyKind::keypadCharacter:
      if (ctrl || alt) return false;
      return character(key.character);
    case KeyKind::character:
      break;
    default:
      return false;
  }
  const char b = key.base;
  if (ctrl && alt) return false;
  if (b == ' ') return character(32);
  if (alt) {
    if (isLetter(b)) return extended(key.scan);
    if (b >= '1' && b <= '9') return extended(120 + (b - '1'));
    if (b == '0') return extended(129);
    if (b == '-') return extended(130);
    if (b == '=') return extended(131);
    if (b != 0) return extended(key.scan);  // Alt with punctuation: 101-key only
    return false;
  }
  if (ctrl) {
    if (isLetter(b)) return character(b - 'a' + 1);
    switch (b) {
      case '2':
        return extended(3);  // the code 0 key
      case '6':
        return character(30);
      case '-':
        return character(31);
      case '[':
        return character(27);
      case ']':
        return character(29);
      case '\\':
        return character(28);
      default:
        return false;
    }
  }
  if (key.character == 0) return false;
  return character(key.character);
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, const Emit& emit) {
  for (const char c : bytes) step(static_cast<std::uint8_t>(c), emit);
}

void KeyDecoder::expire(const Emit& emit) {
  const State state = state_;
  state_ = State::ground;
  const bool empty = sequenceSize_ == 0 && !sequenceIntermediate_ && alt_ == 0;
  switch (state) {
    case State::escape:
      key(plainKey(KeyKind::escape, 1), 0, Event::stroke, emit);
      break;
    case State::escapeEscape:
      key(plainKey(KeyKind::escape, 1), modAlt, Event::stroke, emit);
      break;
    case State::csi:  // Esc [ alone: Alt+[
      if (empty) ground('[', modAlt, emit);
      break;
    case State::ss3:  // Esc O alone: Alt+Shift+O
      if (empty) ground('O', modAlt, emit);
      break;
    case State::string:  // Esc ] / Esc P / Esc _ alone: Alt with that key
      if (stringEmpty_) ground(stringIntroducer_, modAlt, emit);
      break;
    default:
      break;
  }
}

void KeyDecoder::startSequence(State state) noexcept {
  state_ = state;
  sequenceSize_ = 0;
  sequenceOverflow_ = false;
  sequenceIntermediate_ = false;
}

void KeyDecoder::step(std::uint8_t b, const Emit& emit) {
  switch (state_) {
    case State::ground:
      break;

    case State::escape:
      if (b == esc) {
        state_ = State::escapeEscape;
      } else if (b == '[' || b == 'O') {
        startSequence(b == '[' ? State::csi : State::ss3);
        alt_ = 0;
      } else if (b == ']' || b == 'P' || b == '_') {
        state_ = State::string;
        stringIntroducer_ = b;
        stringEmpty_ = true;
      } else {
        state_ = State::ground;
        if (b >= 0x80) {
          alt_ = modAlt;
          break;  // a character with Alt
        }
        ground(b, modAlt, emit);
      }
      return;

    case State::escapeEscape:
      if (b == '[' || b == 'O') {
        startSequence(b == '[' ? State::csi : State::ss3);
        alt_ = modAlt;
        return;
      }
      state_ = State::ground;
      key(plainKey(KeyKind::escape, 1), modAlt, Event::stroke, emit);
      step(b, emit);
      return;

    case State::csi:
      if (b >= 0x30 && b <= 0x3F) {
        if (sequenceIntermediate_ || sequenceSize_ == sequenceCapacity) {
          sequenceOverflow_ = true;
        } else {
          sequence_[sequenceSize_++] = b;
        }
        return;
      }
      if (sequenceSize_ == 0 && !sequenceIntermediate_ && (b == '[' || b == 'M')) {
        if (b == '[') {
          state_ = State::linuxFunction;
        } else {
          state_ = State::mouse;  // Esc [ M and three raw bytes
          mouseBytesLeft_ = 3;
        }
        return;
      }
      // rxvt ends a shifted key with '$', which is otherwise an intermediate byte.
      if (b == '$' && !sequenceIntermediate_ && sequenceSize_ > 0 && sequence_[0] <= '9' &&
          std::find(sequence_.begin(), sequence_.begin() + sequenceSize_, ';') ==
              sequence_.begin() + sequenceSize_) {
        state_ = State::ground;
        dispatchCsi(b, emit);
        return;
      }
      if (b >= 0x20 && b <= 0x2F) {
        sequenceIntermediate_ = true;
        return;
      }
      if (b >= 0x40 && b <= 0x7E) {
        state_ = State::ground;
        dispatchCsi(b, emit);
        return;
      }
      if (b == 0x7F) return;
      state_ = State::ground;  // broken off: the byte starts afresh
      step(b, emit);
      return;

    case State::linuxFunction:
      state_ = State::ground;
      if (b >= 'A' && b <= 'E') {
        key(functionKey(b - 'A' + 1), alt_, kitty_ ? Event::press : Event::stroke, emit);
      } else if (b < 0x20 || b >= 0x7F) {
        step(b, emit);
      }
      return;

    case State::ss3:
      if ((b >= '0' && b <= '9') || b == ';') {
        if (sequenceSize_ == sequenceCapacity) {
          sequenceOverflow_ = true;
        } else {
          sequence_[sequenceSize_++] = b;
        }
        return;
      }
      state_ = State::ground;
      if (b >= 0x40 && b <= 0x7E) {
        dispatchSs3(b, emit);
        return;
      }
      if (sequenceSize_ == 0 && alt_ == 0) ground('O', modAlt, emit);  // it was Alt+Shift+O
      step(b, emit);
      return;

    case State::string:
      if (b == 0x07 || b == 0x18 || b == 0x1A) {
        state_ = State::ground;  // ended by BEL, or cancelled
      } else if (b == esc) {
        state_ = State::stringEscape;
      } else {
        stringEmpty_ = false;
      }
      return;

    case State::stringEscape:
      if (b == '\\') {
        state_ = State::ground;
      } else {
        state_ = State::escape;  // the Esc broke the string off and starts something new
        step(b, emit);
      }
      return;

    case State::mouse:
      if (--mouseBytesLeft_ == 0) state_ = State::ground;
      return;

    case State::utf8:
      if ((b & 0xC0) != 0x80) {
        state_ = State::ground;  // broken off
        step(b, emit);
        return;
      }
      utf8Value_ = (utf8Value_ << 6) | (b & 0x3F);
      if (--utf8Left_ > 0) return;
      state_ = State::ground;
      {
        const char32_t v = utf8Value_;
        const char32_t least = utf8Length_ == 2 ? 0x80 : utf8Length_ == 3 ? 0x800 : 0x10000;
        if (v >= least && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF)) character(v, alt_, emit);
      }
      return;
  }

  // Ground: a byte on its own, or the first byte of a character or sequence. An Alt prefix
  // that was just taken arrives here in alt_ for a UTF-8 lead byte.
  const std::uint8_t alt = alt_;
  alt_ = 0;
  if (b == esc) {
    state_ = State::escape;
    return;
  }
  if (b < 0x80) {
    ground(b, 0, emit);
    return;
  }
  if (b >= 0xC2 && b <= 0xDF) {
    utf8Length_ = 2;
    utf8Value_ = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    utf8Length_ = 3;
    utf8Value_ = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    utf8Length_ = 4;
    utf8Value_ = b & 0x07;
  } else {
    return;  // not the start of a character
  }
  utf8Left_ = utf8Length_ - 1;
  alt_ = alt;
  state_ = State::utf8;
}

void KeyDecoder::ground(std::uint8_t b, std::uint8_t mods, const Emit& emit) {
  if (b >= 0x20 && b < 0x7F) {
    const UsKey& us = usLayout[b];
    key(usKey(static_cast<char>(b), b), mods | (us.shifted ? modShift : 0), Event::stroke, emit);
    return;
  }
  switch (b) {
    case 0x7F:
    case 0x08:
      key(plainKey(KeyKind::backspace, 14), mods, Event::stroke, emit);
      return;
    case 0x09:
      key(plainKey(KeyKind::tab, 15), mods, Event::stroke, emit);
      return;
    case 0x0D:
      key(plainKey(KeyKind::enter, 28), mods, Event::stroke, emit);
      return;
    case 0x00:
      key(usKey('2', 0), mods | modCtrl, Event::stroke, emit);
      return;
    case 0x1C:
      key(usKey('\\', b), mods | modCtrl, Event::stroke, emit);
      return;
    case 0x1D:
      key(usKey(']', b), mods | modCtrl, Event::stroke, emit);
      return;
    case 0x1E:
      key(usKey('6', b), mods | modCtrl, Event::stroke, emit);
      return;
    case 0x1F:
      key(usKey('-', b), mods | modCtrl, Event::stroke, emit);
      return;
    default:
      break;
  }
  if (b == 0x13 && !kitty_) {
    // Without real key reports Ctrl+S stands in for the pause key, Ctrl+NumLock.
    key(plainKey(KeyKind::noKey, scanCodes::numLock), mods | modCtrl, Event::stroke, emit);
    return;
  }
  if (b >= 0x01 && b <= 0x1A) {
    key(usKey(static_cast<char>('a' + b - 1), b), mods | modCtrl, Event::stroke, emit);
  }
}

void KeyDecoder::character(char32_t c, std::uint8_t mods, const Emit& emit) {
  const int code = unicodeToCp437(c);
  Key k = plainKey(code >= 0 ? KeyKind::character : KeyKind::noKey, 0);
  k.character = static_cast<std::uint8_t>(code >= 0 ? code : 0);
  key(k, mods, Event::stroke, emit);
}

// The final letters that CSI and SS3 sequences share: the cursor keys, Home, End, keypad 5
// and F1-F4.
bool KeyDecoder::cursorOrFunctionKey(std::uint8_t final, std::uint8_t mods, Event event,
                                     const Emit& emit) {
  switch (final) {
    case 'A':
      key(navigationKey(scanCodes::up), mods, event, emit);
      return true;
    case 'B':
      key(navigationKey(scanCodes::down), mods, event, emit);
      return true;
    case 'C':
      key(navigationKey(scanCodes::right), mods, event, emit);
      return true;
    case 'D':
      key(navigationKey(scanCodes::left), mods, event, emit);
      return true;
    case 'H':
      key(navigationKey(71), mods, event, emit);
      return true;
    case 'F':
      key(navigationKey(79), mods, event, emit);
      return true;
    case 'E':
      key(plainKey(KeyKind::noKey, 76), mods, event, emit);  // keypad 5
      return true;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      key(functionKey(final - 'P' + 1), mods, event, emit);
      return true;
    default:
      return false;
  }
}

void KeyDecoder::dispatchCsi(std::uint8_t final, const Emit& emit) {
  if (sequenceOverflow_ || sequenceIntermediate_) return;
  // A private marker: mouse reports, answers to queries.
  if (sequenceSize_ > 0 && sequence_[0] >= '<') return;
  Params p;
  if (!parseParams(sequence_.data(), sequenceSize_, p)) return;

  std::uint8_t mods = alt_ | modifiersOf(p.get(1, 0, 1));
  Event event = kitty_ ? Event::press : Event::stroke;
  if (p.get(1, 1, 0) != 0) {
    const std::uint32_t type = p.get(1, 1, 1);
    event = type == 2 ? Event::repeat : type == 3 ? Event::release : Event::press;
  }
  const std::uint32_t first = p.get(0, 0, 1);

  switch (final) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'H':
    case 'F':
    case 'E':
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
    case 'Z':
      if (first > 1) return;  // not a key (a cursor report, say)
      break;
    default:
      break;
  }

  if (cursorOrFunctionKey(final, mods, event, emit)) return;
  switch (final) {
    case 'Z':
      return key(plainKey(KeyKind::tab, 15), mods | modShift, event, emit);
    case 'u':
      return dispatchKitty(p.get(0, 0, 0), p.get(0, 1, 0), p.get(0, 2, 0), mods, event, emit);
    case 'a':
    case 'b':
    case 'c':
    case 'd': {  // rxvt: Shift with an arrow
      if (p.count != 0) return;
      constexpr std::uint8_t scans[] = {scanCodes::up, scanCodes::down, scanCodes::right,
                                        scanCodes::left};
      return key(navigationKey(scans[final - 'a']), mods | modShift, event, emit);
    }
    case '^':
    case '@':
    case '$':  // rxvt: Ctrl, Ctrl+Shift, Shift with a "~" key
      if (p.count != 1) return;
      mods |= final == '^' ? modCtrl : final == '@' ? (modCtrl | modShift) : modShift;
      break;
    case '~':
      break;
    default:
      return;  // focus events, reports and the rest
  }

  switch (first) {
    case 1:
    case 7:
      return key(navigationKey(71), mods, event, emit);
    case 2:
      return key(navigationKey(scanCodes::ins), mods, event, emit);
    case 3:
      return key(navigationKey(83), mods, event, emit);
    case 4:
    case 8:
      return key(navigationKey(79), mods, event, emit);
    case 5:
      return key(navigationKey(73), mods, event, emit);
    case 6:
      return key(navigationKey(81), mods, event, emit);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return key(functionKey(static_cast<int>(first) - 10), mods, event, emit);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return key(functionKey(static_cast<int>(first) - 11), mods, event, emit);
    case 23:
    case 24:
      return key(functionKey(static_cast<int>(first) - 12), mods, event, emit);
    // rxvt and the Linux console: Shift+F3 to Shift+F10.
    case 25:
    case 26:
      return key(functionKey(static_cast<int>(first) - 22), mods | modShift, event, emit);
    case 28:
    case 29:
      return key(functionKey(static_cast<int>(first) - 23), mods | modShift, event, emit);
    case 31:
    case 32:
    case 33:
    case 34:
      return key(functionKey(static_cast<int>(first) - 24), mods | modShift, event, emit);
    case 27:  // xterm's modifyOtherKeys: CSI 27 ; modifiers ; key ~
      if (final != '~') return;
      return dispatchKitty(p.get(2, 0, 0), 0, 0, mods, event, emit);
    default:
      return;  // bracketed paste marks and the rest
  }
}

void KeyDecoder::dispatchSs3(std::uint8_t final, const Emit& emit) {
  if (sequenceOverflow_) return;
  Params p;
  if (!parseParams(sequence_.data(), sequenceSize_, p)) return;
  const std::uint8_t mods = alt_ | modifiersOf(p.get(p.count >= 2 ? 1 : 0, 0, 1));
  const Event event = kitty_ ? Event::press : Event::stroke;
  if (cursorOrFunctionKey(final, mods, event, emit)) return;
  switch (final) {
    case 'a':
    case 'b':
    case 'c':
    case 'd': {  // rxvt: Ctrl with an arrow
      constexpr std::uint8_t scans[] = {scanCodes::up, scanCodes::down, scanCodes::right,
                                        scanCodes::left};
      return key(navigationKey(scans[final - 'a']), mods | modCtrl, event, emit);
    }
    // The keypad in application mode.
    case 'M':
      return key(plainKey(KeyKind::enter, 28, true), mods, event, emit);
    case 'j':
      return key(keypadCharacter(55, '*'), mods, event, emit);
    case 'k':
      return key(keypadCharacter(78, '+'), mods, event, emit);
    case 'm':
      return key(keypadCharacter(74, '-'), mods, event, emit);
    case 'n':
      return key(keypadCharacter(83, '.'), mods, event, emit);
    case 'o':
      return key(keypadCharacter(53, '/', true), mods, event, emit);
    default:
      if (final >= 'p' && final <= 'y') {
        const int digit = final - 'p';
        return key(keypadCharacter(keypadDigitScans[digit], static_cast<char>('0' + digit)), mods,
                   event, emit);
      }
      return;
  }
}

void KeyDecoder::dispatchKitty(std::uint32_t code, std::uint32_t shifted, std::uint32_t base,
                               std::uint8_t mods, Event event, const Emit& emit) {
  switch (code) {
    case 9:
      return key(plainKey(KeyKind::tab, 15), mods, event, emit);
    case 13:
      return key(plainKey(KeyKind::enter, 28), mods, event, emit);
    case 27:
      return key(plainKey(KeyKind::escape, 1), mods, event, emit);
    case 8:
    case 127:
      return key(plainKey(KeyKind::backspace, 14), mods, event, emit);
    case 57358:
      return key(plainKey(KeyKind::noKey, scanCodes::capsLock), mods, event, emit);
    case 57359:
      return key(plainKey(KeyKind::scrollLock, scanCodes::scrollLock), mods, event, emit);
    case 57360:
      return key(plainKey(KeyKind::noKey, scanCodes::numLock), mods, event, emit);
    case 57361:
      return key(plainKey(KeyKind::printScreen, 55, true), mods, event, emit);
    case 57362:
      return key(plainKey(KeyKind::pauseKey, 0), mods, event, emit);
    case 57363:
      return key(plainKey(KeyKind::modifier, 93, true), mods, event, emit);  // menu
    // The keypad.
    case 57409:
      return key(keypadCharacter(83, '.'), mods, event, emit);
    case 57410:
      return key(keypadCharacter(53, '/', true), mods, event, emit);
    case 57411:
      return key(keypadCharacter(55, '*'), mods, event, emit);
    case 57412:
      return key(keypadCharacter(74, '-'), mods, event, emit);
    case 57413:
      return key(keypadCharacter(78, '+'), mods, event, emit);
    case 57414:
      return key(plainKey(KeyKind::enter, 28, true), mods, event, emit);
    case 57417:
      return key(navigationKey(scanCodes::left, false), mods, event, emit);
    case 57418:
      return key(navigationKey(scanCodes::right, false), mods, event, emit);
    case 57419:
      return key(navigationKey(scanCodes::up, false), mods, event, emit);
    case 57420:
      return key(navigationKey(scanCodes::down, false), mods, event, emit);
    case 57421:
      return key(navigationKey(73, false), mods, event, emit);
    case 57422:
      return key(navigationKey(81, false), mods, event, emit);
    case 57423:
      return key(navigationKey(71, false), mods, event, emit);
    case 57424:
      return key(navigationKey(79, false), mods, event, emit);
    case 57425:
      return key(navigationKey(scanCodes::ins, false), mods, event, emit);
    case 57426:
      return key(navigationKey(83, false), mods, event, emit);
    case 57427:
      return key(plainKey(KeyKind::noKey, 76), mods, event, emit);
    // Modifier keys.
    case 57441:
      return key(modifierKey(scanCodes::leftShift, false, heldLeftShift), mods, event, emit);
    case 57442:
      return key(modifierKey(scanCodes::ctrl, false, heldLeftCtrl), mods, event, emit);
    case 57443:
      return key(modifierKey(scanCodes::alt, false, heldLeftAlt), mods, event, emit);
    case 57444:
      return key(modifierKey(91, true, 0), mods, event, emit);
    case 57447:
      return key(modifierKey(scanCodes::rightShift, false, heldRightShift), mods, event, emit);
    case 57448:
      return key(modifierKey(scanCodes::ctrl, true, heldRightCtrl), mods, event, emit);
    case 57449:
      return key(modifierKey(scanCodes::alt, true, heldRightAlt), mods, event, emit);
    case 57450:
      return key(modifierKey(92, true, 0), mods, event, emit);
    default:
      break;
  }
  if (code >= 57399 && code <= 57408) {
    const auto digit = static_cast<int>(code - 57399);
    return key(keypadCharacter(keypadDigitScans[digit], static_cast<char>('0' + digit)), mods,
               event, emit);
  }
  // Other keys of the private-use area (F13 and up, media keys, ...) and control codes.
  if (code < 0x20 || (code >= 0xE000 && code <= 0xF8FF) || code > 0x10FFFF) return;

  // A key that gives text. The scan code is that of the key's place on the US layout (the
  // base-layout key where the terminal reports it); Ctrl and Alt act on the key's character,
  // or on the base-layout key where the character is no ASCII.
  char b = 0;
  std::uint8_t scan = 0;
  bool reportedShifted = false;
  if (code < 0x80) {
    b = usLayout[code].base;
    scan = usLayout[code].scan;
    reportedShifted = usLayout[code].shifted;
  }
  if (base != 0 && base < 0x80 && usLayout[base].scan != 0) {
    scan = usLayout[base].scan;
    if (code >= 0x80) b = usLayout[base].base;
  }
  char32_t produced = code;
  const bool shift = (mods & modShift) != 0;
  if (code < 0x80 && isLetter(b)) {
    const bool upper = shift != ((mods & modCaps) != 0);
    produced = static_cast<char32_t>(upper ? b - 'a' + 'A' : b);
  } else if (shift && !reportedShifted) {
    if (shifted != 0) {
      produced = shifted;
    } else if (code < 0x80) {
      produced = static_cast<char32_t>(usLayout[code].other);
    }
  }
  const int cp = unicodeToCp437(produced);
  // A character outside code page 437 still counts with Ctrl or Alt by its base-layout key.
  Key k = plainKey(cp >= 0 || b != 0 ? KeyKind::character : KeyKind::noKey, scan);
  k.character = static_cast<std::uint8_t>(cp >= 0 ? cp : 0);
  k.base = b;
  key(k, mods, event, emit);
}

std::uint8_t KeyDecoder::shiftState(const Key& k, std::uint8_t mods) const noexcept {
  bool shift = (mods & modShift) != 0;
  bool ctrl = (mods & modCtrl) != 0;
  bool alt = (mods & modAlt) != 0;
  if (k.kind == KeyKind::modifier) {
    // A modifier key's own group shows the keys held before this event: the PC reports the
    // state it has not yet updated.
    if ((k.heldBit & heldShift) != 0) shift = (held_ & heldShift) != 0;
    if ((k.heldBit & heldCtrl) != 0) ctrl = (held_ & heldCtrl) != 0;
    if ((k.heldBit & heldAlt) != 0) alt = (held_ & heldAlt) != 0;
  }
  std::uint8_t state = 0;
  if (shift) {
    if ((held_ & heldLeftShift) != 0) state |= shiftBits::leftShift;
    if ((held_ & heldRightShift) != 0) state |= shiftBits::rightShift;
    if ((held_ & heldShift) == 0) state |= shiftBits::leftShift;
  }
  if (ctrl) state |= shiftBits::ctrl;
  if (alt) state |= shiftBits::alt;
  if ((mods & modCaps) != 0) state |= shiftBits::capsLock;
  if ((mods & modNum) != 0) state |= shiftBits::numLock;
  return state;
}

void KeyDecoder::noteHeld(const Key& k, std::uint8_t mods, Event event) noexcept {
  if (k.kind == KeyKind::modifier) {
    if (event == Event::release) {
      held_ = static_cast<std::uint8_t>(held_ & ~k.heldBit);
    } else if (event != Event::stroke) {
      held_ = static_cast<std::uint8_t>(held_ | k.heldBit);
    }
    return;
  }
  // A key's modifiers say what is held: forget held keys whose release went unseen.
  if ((mods & modShift) == 0) held_ = static_cast<std::uint8_t>(held_ & ~heldShift);
  if ((mods & modCtrl) == 0) held_ = static_cast<std::uint8_t>(held_ & ~heldCtrl);
  if ((mods & modAlt) == 0) held_ = static_cast<std::uint8_t>(held_ & ~heldAlt);
}

void KeyDecoder::key(const Key& k, std::uint8_t mods, Event event, const Emit& emit) {
  if (k.kind == KeyKind::pauseKey) {
    // With Ctrl it is the break key, as the grey ScrollLock.
    if ((mods & modCtrl) != 0)
      return key(plainKey(KeyKind::scrollLock, scanCodes::scrollLock, true), mods, event, emit);
    // Without, the keyboard sends its make and release codes at once when it goes down: the
    // 0xE1 prefix with Ctrl and NumLock codes, which no other key sends so.
    if (event == Event::release || event == Event::repeat) return;
    const std::uint8_t shift = shiftState(k, mods);
    for (const std::uint8_t code : {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5})
      emit(KeyEvent{code, shift, false, {}});
    return;
  }
  const std::uint8_t shift = shiftState(k, mods);
  noteHeld(k, mods, event);
  const KeyEvent prefix{scanCodes::extendedPrefix, shift, false, {}};
  if (event != Event::release) {
    if (k.grey) emit(prefix);
    KeyEvent make{k.scan, shift, false, {}};
    make.hasKey = pendingKey(k, mods, make.key);
    emit(make);
  }
  if (event == Event::release || event == Event::stroke) {
    if (k.grey) emit(prefix);
    emit(KeyEvent{static_cast<std::uint8_t>(k.scan | scanCodes::releaseBit), shift, false, {}});
  }
}

}  // namespace quillmor
