/*
 * Feeds byte chunks to a KeyDecoder and compares the key events it emits with the expected ones.
 * The two case tables hold the input and the wanted events, one for legacy terminal input and one
 * for the kitty keyboard mode; decode() runs a case on a fresh decoder and a single parameterized
 * test compares the result. Separate tests cover what cannot be put in a table: when bytes are
 * held back, recovery after random input, and decoding without heap use. That last test reads a
 * counter that the replaced global new operators raise, so the replacements affect the whole test
 * program and not just one test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "platform/terminal/KeyDecoder.hpp"
#include "tests/KeyEvents.hpp"

// Counts allocations, so a test can show that decoding keys allocates nothing. Every form of
// new and delete is replaced, so that the libraries' own (GoogleTest's nothrow new, say) take
// their memory from the same malloc and free as the rest. GCC takes the replaced operators'
// malloc and free for a mismatch with new and delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// Global constructors, such as those of the case tables below, already allocate before main. The
// constant initializer gives the counter its zero before any of them run, so no count is lost or
// reset.
std::atomic<long> allocations{0};

// The one place where memory is taken and counted; it reports failure as null, and the callers
// decide whether that becomes an exception. Both branches return memory that free() accepts, which
// is why every delete below can be the same single call.
void* allocate(std::size_t size, std::align_val_t alignment) noexcept {
  // Relaxed order is enough: the number alone matters, and no other data is published through it.
  allocations.fetch_add(1, std::memory_order_relaxed);
  const auto align = static_cast<std::size_t>(alignment);
  // malloc(0) may return null, which allocateOrThrow would take for exhausted memory, while new
  // must give a non-null pointer even for zero bytes.
  if (size == 0) size = 1;
  // malloc already aligns for std::max_align_t, so only stricter requests need the other call.
  if (align <= alignof(std::max_align_t)) return std::malloc(size);
  // The size is rounded up to a multiple of the alignment, as C11 first required of aligned_alloc.
  // For 40 bytes aligned to 32, (40 + 31) / 32 is 2, so 64 bytes are asked for.
  return std::aligned_alloc(align, (size + align - 1) / align * align);
}

// Serves the forms of new that must not return null. The nothrow forms call allocate directly,
// because an exception leaving a noexcept function would end the program.
void* allocateOrThrow(std::size_t size, std::align_val_t alignment) {
  if (void* p = allocate(size, alignment)) return p;
  throw std::bad_alloc();
}

// The alignment handed on by the forms of new that take none; it sends them down the malloc
// branch.
constexpr std::align_val_t plain{alignof(std::max_align_t)};
}  // namespace

// Replacements for the global operators must be declared in the global namespace and may not be
// static or inline, so they stand between the two namespace blocks.
void* operator new(std::size_t size) {
  return allocateOrThrow(size, plain);
}
void* operator new[](std::size_t size) {
  return allocateOrThrow(size, plain);
}
// The compiler picks the align_val_t forms for types whose alignment exceeds what plain new
// guarantees.
void* operator new(std::size_t size, std::align_val_t a) {
  return allocateOrThrow(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return allocateOrThrow(size, a);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, plain);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, plain);
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(size, a);
}
// Deleting a null pointer must do nothing, and free(nullptr) does nothing, so no check is needed
// here or in the forms below.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
// The size the compiler passes is of no use here, since free() finds the extent of the block by
// itself.
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
// A new-expression calls the nothrow forms of delete itself, when a constructor throws after the
// matching nothrow new got its memory.
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace quillmor {

namespace {

using namespace keyEvents;

// An empty chunk stands for a pause in the input long enough to settle a lone Esc.
constexpr const char* pause = "";

// One row of a table. Each chunk goes to the decoder in a call of its own, so splitting a sequence
// over chunks tests that its state survives between reads. As an empty chunk means a pause, a zero
// byte has to be written std::string(1, '\0'): the literal "\0" would turn into an empty string.
struct Case {
  const char* name;
  bool kitty;
  std::vector<std::string> chunks;
  Events want;
};

// Returns the events in the order they were emitted. Nothing is expired after the last chunk, so
// bytes still held then leave no event: a lone "\x1B" yields an empty list, and only with a pause
// behind it does it yield the Esc stroke.
Events decode(const Case& c) {
  KeyDecoder decoder;
  // The mode is set before the first byte because it changes what the same byte means: 0x13 is the
  // pause key, 69, in legacy mode and Ctrl+S, 31, in kitty mode.
  decoder.setKittyMode(c.kitty);
  Events got;
  const KeyDecoder::Emit emit = [&](const KeyEvent& e) { got.push_back(e); };
  for (const std::string& chunk : c.chunks) {
    if (chunk.empty()) {
      decoder.expire(emit);
    } else {
      decoder.feed(chunk, emit);
    }
  }
  return got;
}

// The plain "a" stroke doubles as a probe: put behind input that should be swallowed, it shows
// that nothing else came out and that the decoder is ready again. It must be defined above the
// tables, which copy it while they are initialized.
const Events keyA = stroke(30, none, chr('a', 30));

// The number after the semicolon is 1 plus the modifier bits, with shift 1, alt 2 and ctrl 4. In
// "\x1B[21;7~", 7 - 1 = 6 is alt and ctrl; the stroke keeps scan code 68 and the alt value 113 is
// wanted, not ctrl's 103. Characters outside ASCII have no known key, so their scan code is 0:
// "\xE2\x96\x91" is U+2591, which is 176 in code page 437. Some literals are split, as in "\x1B"
// "1", because a hex escape would otherwise take in the digit or letter that follows.
const std::vector<Case> legacyCases = {
    // Characters
    {"letter", false, {"a"}, keyA},
    {"shifted letter", false, {"A"}, stroke(30, shiftL, chr('A', 30))},
    {"shifted punctuation", false, {"?"}, stroke(53, shiftL, chr('?', 53))},
    {"space", false, {" "}, stroke(57, none, chr(' ', 57))},
    {"utf8 e acute", false, {"\xC3\xA9"}, stroke(0, none, chr(130, 0))},
    {"utf8 light shade", false, {"\xE2\x96\x91"}, stroke(0, none, chr(176, 0))},
    {"utf8 picture of code 1", false, {"\xE2\x98\xBA"}, stroke(0, none, chr(1, 0))},
    {"utf8 outside code page 437", false, {"\xE2\x82\xAC"}, strokeNoKey(0, none)},
    {"enter", false, {"\r"}, stroke(28, none, chr(13, 28))},
    {"tab", false, {"\t"}, stroke(15, none, chr(9, 15))},
    {"backspace as DEL", false, {"\x7F"}, stroke(14, none, chr(8, 14))},
    {"backspace as BS", false, {"\x08"}, stroke(14, none, chr(8, 14))},
    // Ctrl
    {"ctrl+c is an ordinary key", false, {"\x03"}, stroke(46, ctrl, chr(3, 46))},
    {"ctrl+a", false, {"\x01"}, stroke(30, ctrl, chr(1, 30))},
    {"ctrl+2 gives code 0", false, {std::string(1, '\0')}, stroke(3, ctrl, ext(3))},
    {"ctrl+backslash", false, {"\x1C"}, stroke(43, ctrl, chr(28, 43))},
    {"ctrl+s is the pause key", false, {"\x13"}, strokeNoKey(69, ctrl)},
    // Alt as an Esc prefix
    {"alt+x", false, {"\x1Bx"}, stroke(45, alt, ext(45))},
    {"alt+shift+x", false, {"\x1BX"}, stroke(45, alt | shiftL, ext(45))},
    {"alt+1",
     false,
     {"\x1B"
      "1"},
     stroke(2, alt, ext(120))},
    {"alt+0",
     false,
     {"\x1B"
      "0"},
     stroke(11, alt, ext(129))},
    {"alt+equals", false, {"\x1B="}, stroke(13, alt, ext(131))},
    {"alt+semicolon gives a 101-key code", false, {"\x1B;"}, stroke(39, alt, ext(39))},
    {"alt+enter gives a 101-key code", false, {"\x1B\r"}, stroke(28, alt, ext(28))},
    {"ctrl+alt+a gives no key", false, {"\x1B\x01"}, strokeNoKey(30, ctrl | alt)},
    {"alt+utf8 gives no key", false, {"\x1B\xC3\xA9"}, strokeNoKey(0, alt)},
    {"alt split across feeds", false, {"\x1B", "x"}, stroke(45, alt, ext(45))},
    // Esc settled by a pause
    {"lone esc", false, {"\x1B", pause}, stroke(1, none, chr(27, 1))},
    {"no esc before the pause", false, {"\x1B"}, {}},
    {"esc esc is alt+esc", false, {"\x1B\x1B", pause}, stroke(1, alt, ext(1))},
    {"esc then a key after the pause",
     false,
     {"\x1B", pause, "a"},
     stroke(1, none, chr(27, 1)) + keyA},
    {"esc [ alone is alt+[", false, {"\x1B[", pause}, stroke(26, alt, ext(26))},
    {"esc O alone is alt+shift+O", false, {"\x1BO", pause}, stroke(24, alt | shiftL, ext(24))},
    {"esc P alone is alt+shift+P", false, {"\x1BP", pause}, stroke(25, alt | shiftL, ext(25))},
    {"unfinished sequence dropped at the pause", false, {"\x1B[21", pause, "a"}, keyA},
    // Function keys
    {"F10", false, {"\x1B[21~"}, stroke(68, none, ext(68))},
    {"shift+F10", false, {"\x1B[21;2~"}, stroke(68, shiftL, ext(93))},
    {"alt+F10", false, {"\x1B[21;3~"}, stroke(68, alt, ext(113))},
    {"ctrl+F10", false, {"\x1B[21;5~"}, stroke(68, ctrl, ext(103))},
    {"ctrl+alt+F10: alt wins", false, {"\x1B[21;7~"}, stroke(68, ctrl | alt, ext(113))},
    {"F10 split across feeds", false, {"\x1B[2", "1;5", "~"}, stroke(68, ctrl, ext(103))},
    {"F1 as SS3", false, {"\x1BOP"}, stroke(59, none, ext(59))},
    {"F4 as SS3", false, {"\x1BOS"}, stroke(62, none, ext(62))},
    {"F1 as CSI 11~", false, {"\x1B[11~"}, stroke(59, none, ext(59))},
    {"shift+F1 as CSI 1;2P", false, {"\x1B[1;2P"}, stroke(59, shiftL, ext(84))},
    {"ctrl+F3 as CSI 1;5R", false, {"\x1B[1;5R"}, stroke(61, ctrl, ext(96))},
    {"linux console F1", false, {"\x1B[[A"}, stroke(59, none, ext(59))},
    {"linux console F5", false, {"\x1B[[E"}, stroke(63, none, ext(63))},
    {"F6", false, {"\x1B[17~"}, stroke(64, none, ext(64))},
    {"F11", false, {"\x1B[23~"}, stroke(87, none, ext(133))},
    {"F12", false, {"\x1B[24~"}, stroke(88, none, ext(134))},
    {"shift+F11", false, {"\x1B[23;2~"}, stroke(87, shiftL, ext(135))},
    {"ctrl+F12", false, {"\x1B[24;5~"}, stroke(88, ctrl, ext(138))},
    {"alt+F12", false, {"\x1B[24;3~"}, stroke(88, alt, ext(140))},
    {"rxvt shift+F10", false, {"\x1B[34~"}, stroke(68, shiftL, ext(93))},
    {"rxvt ctrl+F10", false, {"\x1B[21^"}, stroke(68, ctrl, ext(103))},
    {"rxvt shift+F11", false, {"\x1B[23$"}, stroke(87, shiftL, ext(135))},
    // Grey cursor and editing keys
    {"up", false, {"\x1B[A"}, greyStroke(72, none, ext(72))},
    {"left in cursor-key mode", false, {"\x1BOD"}, greyStroke(75, none, ext(75))},
    {"shift+down", false, {"\x1B[1;2B"}, greyStroke(80, shiftL, ext(80))},
    {"ctrl+left", false, {"\x1B[1;5D"}, greyStroke(75, ctrl, ext(115))},
    {"ctrl+right", false, {"\x1B[1;5C"}, greyStroke(77, ctrl, ext(116))},
    {"ctrl+up gives a 101-key code", false, {"\x1B[1;5A"}, greyStroke(72, ctrl, ext(141))},
    {"alt+up as esc esc", false, {"\x1B\x1B[A"}, greyStroke(72, alt, ext(152))},
    {"home as CSI H", false, {"\x1B[H"}, greyStroke(71, none, ext(71))},
    {"home as CSI 1~", false, {"\x1B[1~"}, greyStroke(71, none, ext(71))},
    {"home as CSI 7~", false, {"\x1B[7~"}, greyStroke(71, none, ext(71))},
    {"end as CSI 4~", false, {"\x1B[4~"}, greyStroke(79, none, ext(79))},
    {"ctrl+end", false, {"\x1B[1;5F"}, greyStroke(79, ctrl, ext(117))},
    {"ctrl+home", false, {"\x1B[1;5H"}, greyStroke(71, ctrl, ext(119))},
    {"ins", false, {"\x1B[2~"}, greyStroke(82, none, ext(82))},
    {"del", false, {"\x1B[3~"}, greyStroke(83, none, ext(83))},
    {"pgup", false, {"\x1B[5~"}, greyStroke(73, none, ext(73))},
    {"ctrl+pgup", false, {"\x1B[5;5~"}, greyStroke(73, ctrl, ext(132))},
    {"ctrl+pgdn", false, {"\x1B[6;5~"}, greyStroke(81, ctrl, ext(118))},
    {"shift+tab", false, {"\x1B[Z"}, stroke(15, shiftL, ext(15))},
    {"xterm modifyOtherKeys ctrl+enter", false, {"\x1B[27;5;13~"}, stroke(28, ctrl, chr(10, 28))},
    // Swallowed: each is followed by "a", which must come through alone
    {"sgr mouse", false, {"\x1B[<0;10;5M", "a"}, keyA},
    {"x10 mouse", false, {"\x1B[M !!a"}, keyA},
    {"focus in", false, {"\x1B[Ia"}, keyA},
    {"device attributes answer", false, {"\x1B[?62;22ca"}, keyA},
    {"kitty flags answer", false, {"\x1B[?0ua"}, keyA},
    {"cursor position report", false, {"\x1B[12;40Ra"}, keyA},
    {"osc ended by ST", false, {"\x1B]11;rgb:0000/0000/0000\x1B\\a"}, keyA},
    {"osc ended by BEL", false, {"\x1B]10;rgb:ffff/ffff/ffff\x07", "a"}, keyA},
    {"dcs answer", false, {"\x1BP1$r0m\x1B\\a"}, keyA},
    {"paste marks", false, {"\x1B[200~a\x1B[201~"}, keyA},
    {"unknown csi final", false, {"\x1B[5ya"}, keyA},
    {"unknown tilde number", false, {"\x1B[99~a"}, keyA},
    {"csi with intermediate", false, {"\x1B[2 qa"}, keyA},
    {"overlong utf8",
     false,
     {"\xC0\xAF"
      "a"},
     keyA},
    {"stray continuation byte",
     false,
     {"\xA9"
      "a"},
     keyA},
    // Broken off: the interrupting byte starts afresh
    {"csi broken by esc", false, {"\x1B[2\x1B[A"}, greyStroke(72, none, ext(72))},
    {"utf8 broken by ascii",
     false,
     {"\xC3"
      "a"},
     keyA},
    {"utf8 split across feeds", false, {"\xE2\x96", "\x91"}, stroke(0, none, chr(176, 0))},
    {"utf8 after an alt sequence has no alt",
     false,
     {"\x1B\x1B[A\xC3\xA9"},
     greyStroke(72, alt, ext(152)) + stroke(0, none, chr(130, 0))},
    {"utf8 after a broken-off alt sequence has no alt",
     false,
     {"\x1B\x1B[2\xC3\xA9"},
     stroke(0, none, chr(130, 0))},
    {"osc broken off by a pause", false, {"\x1B]11;rgb", pause, "a"}, keyA},
    {"several keys in one feed",
     false,
     {"a\x1B[21~\r"},
     keyA + stroke(68, none, ext(68)) + stroke(28, none, chr(13, 28))},
};

// Here a press wants no release with it, since the terminal reports that by itself as event type 3
// after the colon. Lock keys add to the modifier number too, caps lock 64 and num lock 128: 66 - 1
// = 65 is caps lock with shift, which gives a small "a" again. A modifier's own event carries the
// state before it: pressing Ctrl arrives as 5 yet wants none, and its release arrives as 1 yet
// wants ctrl. In "55:47" the second number is the shifted character, "/"; in "1092::97" the third
// is the key's place on the base layout, so Ctrl gives code 1 as for "a".
const std::vector<Case> kittyCases = {
    // F10: press, auto-repeat and release as separate events
    {"F10 press", true, {"\x1B[21~"}, {makeWith(68, none, ext(68))}},
    {"F10 repeat", true, {"\x1B[21;1:2~"}, {makeWith(68, none, ext(68))}},
    {"F10 release", true, {"\x1B[21;1:3~"}, {release(68, none)}},
    {"shift+F10 press and release",
     true,
     {"\x1B[21;2~\x1B[21;2:3~"},
     {makeWith(68, shiftL, ext(93)), release(68, shiftL)}},
    {"alt+F10", true, {"\x1B[21;3~"}, {makeWith(68, alt, ext(113))}},
    {"ctrl+F10", true, {"\x1B[21;5~"}, {makeWith(68, ctrl, ext(103))}},
    {"F1 as CSI P", true, {"\x1B[P"}, {makeWith(59, none, ext(59))}},
    {"F3 as CSI 13~", true, {"\x1B[13~"}, {makeWith(61, none, ext(61))}},
    // Ctrl+NumLock with real modifier events; the own group shows the state before the event
    {"ctrl+numlock",
     true,
     {"\x1B[57442;5u", "\x1B[57360;5u", "\x1B[57360;5:3u", "\x1B[57442;1:3u"},
     {makeOnly(29, none), makeOnly(69, ctrl), release(69, ctrl), release(29, ctrl)}},
    {"numlock lock bit", true, {"\x1B[57360;129u"}, {makeOnly(69, shiftBits::numLock)}},
    {"right ctrl is grey", true, {"\x1B[57448;5u"}, {prefix(none), makeOnly(29, none)}},
    {"right shift sets its own bit",
     true,
     {"\x1B[57447;2u\x1B[97;2u"},
     {makeOnly(54, none), makeWith(30, shiftR, chr('A', 30))}},
    // Keys that give text
    {"a press and release",
     true,
     {"\x1B[97u\x1B[97;1:3u"},
     {makeWith(30, none, chr('a', 30)), release(30, none)}},
    {"a repeat", true, {"\x1B[97;1:2u"}, {makeWith(30, none, chr('a', 30))}},
    {"shift+a", true, {"\x1B[97;2u"}, {makeWith(30, shiftL, chr('A', 30))}},
    {"caps lock a", true, {"\x1B[97;65u"}, {makeWith(30, shiftBits::capsLock, chr('A', 30))}},
    {"caps lock shift+a",
     true,
     {"\x1B[97;66u"},
     {makeWith(30, shiftL | shiftBits::capsLock, chr('a', 30))}},
    {"shift+2 on US layout", true, {"\x1B[50;2u"}, {makeWith(3, shiftL, chr('@', 3))}},
    {"shifted key reported", true, {"\x1B[55:47;2u"}, {makeWith(8, shiftL, chr('/', 8))}},
    {"ctrl+c", true, {"\x1B[99;5u"}, {makeWith(46, ctrl, chr(3, 46))}},
    {"alt+x", true, {"\x1B[120;3u"}, {makeWith(45, alt, ext(45))}},
    {"e acute", true, {"\x1B[233u"}, {makeWith(0, none, chr(130, 0))}},
    {"base-layout key gives scan and ctrl",
     true,
     {"\x1B[1092::97;5u"},
     {makeWith(30, ctrl, chr(1, 30))}},
    {"esc", true, {"\x1B[27u"}, {makeWith(1, none, chr(27, 1))}},
    {"enter", true, {"\x1B[13u"}, {makeWith(28, none, chr(13, 28))}},
    {"backspace", true, {"\x1B[127u"}, {makeWith(14, none, chr(8, 14))}},
    {"raw ctrl+s is a plain key", true, {"\x13"}, stroke(31, ctrl, chr(19, 31))},
    // Grey keys and the keypad
    {"up press and release",
     true,
     {"\x1B[A\x1B[1;1:3A"},
     {prefix(none), makeWith(72, none, ext(72)), prefix(none), release(72, none)}},
    {"keypad 0", true, {"\x1B[57399u"}, {makeWith(82, none, chr('0', 82))}},
    {"keypad left has no prefix", true, {"\x1B[57417u"}, {makeWith(75, none, ext(75))}},
    {"keypad digit with ctrl gives no key", true, {"\x1B[57400;5u"}, {makeOnly(79, ctrl)}},
    // The Pause key sends its whole sequence when it goes down; with Ctrl it is the break key
    {"pause key",
     true,
     {"\x1B[57362u\x1B[57362;1:3u"},
     {makeOnly(0xE1, none), makeOnly(0x1D, none), makeOnly(0x45, none), makeOnly(0xE1, none),
      makeOnly(0x9D, none), makeOnly(0xC5, none)}},
    {"ctrl+pause is the break key",
     true,
     {"\x1B[57362;5u\x1B[57362;5:3u"},
     {prefix(ctrl), makeWith(70, ctrl, ext(0)), prefix(ctrl), release(70, ctrl)}},
    {"ctrl+scrolllock is the break key", true, {"\x1B[57359;5u"}, {makeWith(70, ctrl, ext(0))}},
    {"scrolllock alone gives no key", true, {"\x1B[57359u"}, {makeOnly(70, none)}},
    // Swallowed
    {"F13", true, {"\x1B[57376u"}, {}},
    {"media key", true, {"\x1B[57428u"}, {}},
};

// An empty fixture that lets both tables share one test body; a new row in either table becomes a
// test without further code.
class KeyDecoderTable : public testing::TestWithParam<Case> {};

TEST_P(KeyDecoderTable, DecodesToEvents) {
  EXPECT_EQ(decode(GetParam()), GetParam().want);
}

// GoogleTest wants distinct names within one instantiation, so two rows of a table must not share
// a name. The prefixes keep the tables apart, and "ctrl+F10" may stand in both.
INSTANTIATE_TEST_SUITE_P(Legacy, KeyDecoderTable, testing::ValuesIn(legacyCases), caseName<Case>);
INSTANTIATE_TEST_SUITE_P(Kitty, KeyDecoderTable, testing::ValuesIn(kittyCases), caseName<Case>);

// Goes through both ways out of the waiting state: a pause settles the lone Esc, and the final "~"
// completes "\x1B[21" with no pause. The last feed gives two bytes of a three-byte UTF-8
// character, which must count as held just like an unfinished escape sequence.
TEST(KeyDecoder, PendingOnlyWhileBytesAreHeld) {
  KeyDecoder decoder;
  const KeyDecoder::Emit ignore = [](const KeyEvent&) {};
  EXPECT_FALSE(decoder.pending());
  decoder.feed("\x1B", ignore);
  EXPECT_TRUE(decoder.pending());
  decoder.expire(ignore);
  EXPECT_FALSE(decoder.pending());
  decoder.feed("\x1B[21", ignore);
  EXPECT_TRUE(decoder.pending());
  decoder.feed("~", ignore);
  EXPECT_FALSE(decoder.pending());
  decoder.feed("\xE2\x96", ignore);
  EXPECT_TRUE(decoder.pending());
}

// Whatever comes, a pause brings the decoder back, and the next key decodes as it should.
TEST(KeyDecoder, RecoversFromGarbage) {
  // Bytes that open, continue or end sequences, so that random picks often reach deep into the
  // decoder. Esc and "[" stand twice to come up twice as often.
  static constexpr char alphabet[] =
      "\x1B\x1B[[O;:0123456789~uABPRM<?$^\x07\\]P_\xC3\xA9\xE2\x80"
      "a\r";
  // A fixed seed makes each run produce the same garbage, so a failure can be repeated. The state
  // runs on through rounds and modes, giving each decoder different bytes.
  std::uint32_t state = 12345;
  Events got;
  const KeyDecoder::Emit emit = [&](const KeyEvent& e) { got.push_back(e); };
  for (int round = 0; round < 200; ++round) {
    for (const bool kitty : {false, true}) {
      KeyDecoder decoder;
      decoder.setKittyMode(kitty);
      std::string garbage;
      for (int i = 0; i < 64; ++i) {
        // A linear congruential step that relies on 32-bit wraparound. The low bits of such a
        // generator repeat after short cycles, so the upper half picks the byte. From 12345 the
        // first state is 3554416254; shifted it is 54236, and modulo the 39 characters that is 26,
        // the "$". The subtracted 1 keeps the literal's closing zero out.
        state = state * 1103515245u + 12345u;
        garbage += alphabet[(state >> 16) % (sizeof alphabet - 1)];
      }
      decoder.feed(garbage, emit);
      // One call has to be enough, whatever state the garbage ended in. Without it, an unfinished
      // sequence could take in the first bytes of the F10 that follows.
      decoder.expire(emit);
      ASSERT_FALSE(decoder.pending());
      // The garbage may well have decoded to keys of its own; only what comes after it is
      // compared.
      got.clear();
      decoder.feed("\x1B[21~", emit);
      // The two modes want different events for the same bytes, so this also shows that the mode
      // outlasts the garbage and the pause.
      const Events want = kitty ? Events{makeWith(68, none, ext(68))} : stroke(68, none, ext(68));
      ASSERT_EQ(got, want) << "after " << testing::PrintToString(garbage);
    }
  }
}

// The input mixes plain keys, function and cursor keys, UTF-8, Alt, a mouse report, an OSC answer
// and a kitty-style key. It ends in a lone Esc, so that expire() has something to settle in each
// round.
TEST(KeyDecoder, DecodingAllocatesNothing) {
  KeyDecoder decoder;
  int events = 0;
  const KeyDecoder::Emit emit = [&events](const KeyEvent&) { ++events; };
  const std::string input =
      "abc\x1B[21~\x1B[1;5D\xC3\xA9\x1Bx\x1B[<0;1;1M\x1B]11;rgb:0/0/0\x07\x1B[97;2u\x1B";
  // Read only after the decoder, the callback and the input string exist, because building those
  // may allocate. The counter covers the whole program, so nothing else may allocate between here
  // and the second reading.
  const long before = allocations.load();
  for (int i = 0; i < 100; ++i) {
    decoder.feed(input, emit);
    decoder.expire(emit);
  }
  EXPECT_EQ(allocations.load() - before, 0);
  // Guards the zero above: a decoder that emitted nothing would also allocate nothing.
  EXPECT_GT(events, 0);
}

}  // namespace
}  // namespace quillmor
