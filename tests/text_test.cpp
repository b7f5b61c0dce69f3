/*
 * Checks the byte-level text helpers charFromCode, substring and textEquals, mostly through tables
 * of cases. Text here is counted bytes, so zero and high bytes must survive like others. Refused
 * arguments are told apart by error number.
 */
#include "console/Text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "console/FatalError.hpp"
#include "tests/ErrorNumber.hpp"

namespace quillmor {
namespace {

using namespace std::string_literals;

TEST(CharFromCode, GivesTheOneByteTextOfEveryCode) {
  for (int code = 0; code <= 255; ++code) {
    const Text text = charFromCode(code);
    // Ends the test on a wrong size, so text[0] below is not read from an empty text.
    ASSERT_EQ(text.size(), 1u) << code;
    // Where char is signed, code 200 would read back as -56 without the cast.
    EXPECT_EQ(static_cast<unsigned char>(text[0]), code);
  }
}

TEST(CharFromCode, RefusesCodesOutsideTheByteRange) {
  // Cut to one byte, 256 and 65536 would become 0 and 511 would become 255, so truncating instead
  // of refusing fails here.
  for (const int code : {-1, 256, -256, 511, 65536}) {
    EXPECT_EQ(errorNumberOf([&] { charFromCode(code); }), errorNumbers::illegalFunctionCall)
        << code;
  }
}

struct SubstringCase {
  std::string text;
  // Counts from 1: start 2, length 3 takes "YZA" from "XYZAMK". A start past the end gives an
  // empty text, not an error.
  int start;
  int length;
  std::string expected;
};

TEST(Substring, TakesAtMostLengthBytesFromStart) {
  const SubstringCase cases[] = {
      {"XYZAMK", 6, 1, "K"},
      {"Tt", 3, 1, ""},
      {"XYZAMK", 1, 6, "XYZAMK"},
      {"XYZAMK", 2, 3, "YZA"},
      {"XYZAMK", 4, 100, "AMK"},
      {"XYZAMK", 1, 0, ""},
      {"XYZAMK", 7, 0, ""},
      {"XYZAMK", 1000, 5, ""},
      {"", 1, 1, ""},
      {"a\0b\xff"s, 2, 3, "\0b\xff"s},  // any byte, zero included
      {"abc", 1, 2147483647, "abc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(substring(c.text, c.start, c.length), c.expected)
        << '"' << c.text << "\" " << c.start << ' ' << c.length;
  }
}

TEST(Substring, RefusesStartBelowOneAndNegativeLength) {
  // Bad arguments are refused even when the text is empty; expected is not read here.
  const SubstringCase cases[] = {
      {"XYZAMK", 0, 1, ""}, {"XYZAMK", -1, 1, ""}, {"XYZAMK", 1, -1, ""},
      {"", 0, 0, ""},       {"", 1, -5, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorNumberOf([&] { substring(c.text, c.start, c.length); }),
              errorNumbers::illegalFunctionCall)
        << c.start << ' ' << c.length;
  }
}

TEST(TextEquals, ComparesLengthAndEveryByte) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  // The s suffix keeps embedded zeros: "a\0b"s and "a\0c"s differ only after one, so a comparison
  // stopping at zero would call them equal.
  const Case cases[] = {
      {"", "", true},           {"", "\0"s, false},     {"a", "a", true},
      {"a", "A", false},        {"ab", "a", false},     {"a\0b"s, "a\0c"s, false},
      {"a\0b"s, "a\0b"s, true}, {"\x80", "\x80", true}, {"\x80", "\x7f", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(textEquals(c.a, c.b), c.equal) << c.a.size() << ' ' << c.b.size();
    // Swapped, so the shorter text is tried on both sides.
    EXPECT_EQ(textEquals(c.b, c.a), c.equal);
  }
}

}  // namespace
}  // namespace quillmor
