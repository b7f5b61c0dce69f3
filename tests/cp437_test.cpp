/*
 * Checks the mapping between code page 437 bytes and Unicode in both directions, and the UTF-8
 * form of each code. The round trip shows only that the two directions agree, so a table of known
 * pairs pins the glyphs themselves. The UTF-8 bytes are decoded here and compared with the Unicode
 * mapping.
 */
#include "platform/Cp437.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace quillmor {
namespace {

TEST(Cp437, EveryGlyphLeadsBackToItsCode) {
  for (int code = 1; code <= 254; ++code) {
    // Code 32 is the space itself, which the check for a non-blank glyph would reject.
    if (code == 32) continue;
    SCOPED_TRACE(code);
    const char32_t glyph = cp437ToUnicode(static_cast<std::uint8_t>(code));
    EXPECT_NE(glyph, U' ');
    EXPECT_EQ(unicodeToCp437(glyph), code);
  }
}

TEST(Cp437, BlankCodes) {
  // Three codes share the space, so the way back can give only one of them, 32.
  for (int code : {0, 32, 255}) EXPECT_EQ(cp437ToUnicode(static_cast<std::uint8_t>(code)), U' ');
  EXPECT_EQ(unicodeToCp437(U' '), 32);
  EXPECT_EQ(unicodeToCp437(U'\u00A0'), 255);  // the no-break space
}

TEST(Cp437, CharactersWithoutACode) {
  // Control characters: codes 1-31 and 127 show pictures, not the controls themselves.
  for (char32_t c : {U'\0', U'\x01', U'\t', U'\r', U'\x1b', U'\x1f', U'\x7f', U'\u0080', U'\u20AC',
                     U'\uFFFD', U'\U0010FFFF', char32_t{0x110000}}) {
    EXPECT_EQ(unicodeToCp437(c), -1) << std::hex << static_cast<std::uint32_t>(c);
  }
}

TEST(Cp437, KnownGlyphs) {
  struct Case {
    int code;
    char32_t glyph;
  };
  const Case cases[] = {
      {1, U'\u263A'},   {3, U'\u2665'},   {7, U'\u2022'},   {8, U'\u25D8'},   {10, U'\u25D9'},
      {13, U'\u266A'},  {21, U'\u00A7'},  {24, U'\u2191'},  {27, U'\u2190'},  {31, U'\u25BC'},
      {33, U'!'},       {65, U'A'},       {126, U'~'},      {127, U'\u2302'}, {128, U'\u00C7'},
      {155, U'\u00A2'}, {158, U'\u20A7'}, {159, U'\u0192'}, {169, U'\u2310'}, {176, U'\u2591'},
      {179, U'\u2502'}, {196, U'\u2500'}, {201, U'\u2554'}, {206, U'\u256C'}, {219, U'\u2588'},
      {223, U'\u2580'}, {224, U'\u03B1'}, {225, U'\u00DF'}, {227, U'\u03C0'}, {236, U'\u221E'},
      {240, U'\u2261'}, {248, U'\u00B0'}, {251, U'\u221A'}, {252, U'\u207F'}, {254, U'\u25A0'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp437ToUnicode(static_cast<std::uint8_t>(c.code)), c.glyph) << c.code;
  }
}

// Decodes one UTF-8 sequence of 1-3 bytes, or returns 0 when it is malformed.
char32_t decode(const Utf8Glyph& g) {
  // Through unsigned char, so that bytes from 0x80 up do not turn negative where char is signed.
  const auto b = [&](std::size_t i) -> char32_t { return static_cast<unsigned char>(g.bytes[i]); };
  const auto tail = [&](std::size_t i) { return (b(i) & 0xC0) == 0x80; };
  switch (g.size) {
    case 1:
      return b(0) < 0x80 ? b(0) : 0;
    case 2: {
      const char32_t c = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
      // The lower bound refuses overlong forms: C1 81 would give 0x41, which fits in one byte.
      return (b(0) & 0xE0) == 0xC0 && tail(1) && c >= 0x80 ? c : 0;
    }
    case 3: {
      // For code 219, E2 96 88 gives 0x2000 | 0x580 | 0x08 = 0x2588.
      const char32_t c = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
      return (b(0) & 0xF0) == 0xE0 && tail(1) && tail(2) && c >= 0x800 ? c : 0;
    }
    default:
      return 0;
  }
}

TEST(Cp437, Utf8BytesAreTheShortestEncoding) {
  for (int code = 0; code < 256; ++code) {
    const auto byte = static_cast<std::uint8_t>(code);
    // A malformed sequence decodes to 0, which matches no code, since even code 0 maps to the
    // space.
    EXPECT_EQ(decode(cp437ToUtf8(byte)), cp437ToUnicode(byte)) << code;
  }
  static_assert(cp437ToUtf8(65).size == 1 && cp437ToUtf8(128).size == 2 &&
                cp437ToUtf8(219).size == 3);
}

}  // namespace
}  // namespace quillmor
