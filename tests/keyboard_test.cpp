/*
 * Keys are placed in a simulated machine's key queue, or bytes in its standard input, and the
 * strings that readKey hands back are compared with the expected ones. The queue tests share a
 * fixture: a key is delivered through the simulator's key router, readKey takes it out, and the
 * router then shows whether anything is left. The redirected tests build their own simulator,
 * since the choice of input is made in the options it is constructed with. There the end of input
 * shows up as a ProgramEnded exception, which the tests catch to check the exit status.
 */
#include "console/Keyboard.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/sim/SimPlatform.hpp"

namespace quillmor {
namespace {

using namespace std::string_literals;

constexpr std::uint8_t ctrlShift = shiftBits::ctrl;
constexpr std::uint8_t altShift = shiftBits::alt;

// A machine with keys waiting in its key queue, oldest first.
class KeyboardTest : public ::testing::Test {
 protected:
  void press(PendingKey key, std::uint8_t makeCode = 0, std::uint8_t shift = 0) {
    sim.keyRouter().deliver(KeyEvent{makeCode, shift, true, key});
  }
  // A zero first byte marks an extended key, whose code then sits in the second byte. F1 is {0,
  // 59} and is read back as a zero byte followed by ';', which is character 59.
  static PendingKey character(std::uint8_t code, std::uint8_t scan = 0) { return {code, scan}; }
  static PendingKey extended(std::uint8_t code) { return {0, code}; }

  // Declared before the keyboard, which is constructed from it: members are initialized in order
  // of declaration.
  SimPlatform sim;
  Keyboard keyboard{sim};
};

TEST_F(KeyboardTest, EmptyQueueGivesEmptyString) {
  EXPECT_EQ(keyboard.readKey(), "");
  EXPECT_EQ(keyboard.readKey(), "");
}

struct KeyCase {
  const char* name;
  PendingKey key;
  bool enhanced;
  std::string expected;  // "" when the key is dropped
};

TEST_F(KeyboardTest, WhichKeysAreReportedAndHow) {
  // Expected strings with a zero byte need the s suffix. Without it the literal would be taken as
  // a C string, end at that zero and compare as empty, the mark of a dropped key.
  const KeyCase cases[] = {
      {"letter", character('a', 30), false, "a"},
      {"Enter", character(13, 28), false, "\r"},
      {"Esc", character(27, 1), false, "\x1b"},
      {"Ctrl+C is an ordinary key", character(3, 46), false, "\x03"},
      {"character 255", character(255, 0), false, "\xff"},
      {"F10 before the trap is armed", extended(68), false, "\0D"s},
      {"F1", extended(59), false, "\0;"s},
      {"Up", extended(72), false, "\0H"s},
      {"Ctrl+2", extended(3), false, "\0\x03"s},
      {"Shift+Tab", extended(15), false, "\0\x0f"s},
      {"Alt+F12", extended(140), false, "\0\x8c"s},
      {"253 dropped", character(253, 0), false, ""},
      {"253 dropped, enhanced", character(253, 0), true, ""},
      {"224 kept", character(224, 0), false, "\xe0"},
      {"240 kept", character(240, 0), false, "\xf0"},
      {"224 dropped, enhanced", character(224, 0), true, ""},
      {"240 dropped, enhanced", character(240, 0), true, ""},
      {"254 kept, enhanced", character(254, 0), true, "\xfe"},
      {"F10 enhanced", extended(68), true, "\0D"s},
      {"break code", extended(0), false, ""},
      {"Alt+Enter", extended(28), false, ""},
      {"Alt+Esc", extended(1), false, ""},
      {"Alt+Backspace", extended(14), false, ""},
      {"Ctrl+Up", extended(141), false, ""},
      {"Ctrl+Tab", extended(148), false, ""},
      {"keypad 5 between Left and Right", extended(76), false, ""},
      {"code 255", extended(255), false, ""},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Set for each case, because one keyboard serves the whole table and would otherwise keep the
    // setting of the case before.
    keyboard.setEnhancedKeyboard(c.enhanced);
    press(c.key);
    EXPECT_EQ(keyboard.readKey(), c.expected);
    EXPECT_FALSE(sim.keyRouter().hasPendingKey());  // taken, whether reported or dropped
  }
}

// Every extended code, against the table of reported keys.
TEST_F(KeyboardTest, ReportedExtendedCodes) {
  struct Range {
    int first, last;
  };
  const Range reportedRanges[] = {
      {59, 68},   {84, 93}, {94, 103}, {104, 113}, {133, 134},
      {135, 140}, {16, 25}, {30, 38},  {44, 50},   {120, 131},
  };
  // Cursor and editing keys, Ctrl combinations, Shift+Tab, Ctrl+2.
  const int reportedSingles[] = {71,  72,  73,  75,  77,  79,  80,  81, 82, 83,
                                 114, 115, 116, 117, 118, 119, 132, 15, 3};
  std::vector<int> wrong;
  // An int counter, since an 8-bit one would wrap from 255 to 0 and never end the loop.
  for (int code = 0; code <= 255; ++code) {
    bool expected = false;
    for (const Range& range : reportedRanges)
      expected = expected || (code >= range.first && code <= range.last);
    for (int single : reportedSingles) expected = expected || code == single;
    press(extended(static_cast<std::uint8_t>(code)));
    const std::string result = keyboard.readKey();
    // The braces list two characters, so the leading zero byte is kept: code 72 gives a zero and
    // 'H'.
    const std::string want = expected ? std::string{'\0', static_cast<char>(code)} : "";
    // Wrong codes are collected so that one failure names the first of them instead of stopping or
    // repeating for each code.
    if (result != want) wrong.push_back(code);
  }
  EXPECT_TRUE(wrong.empty()) << "first wrong code " << (wrong.empty() ? -1 : wrong.front());
}

TEST_F(KeyboardTest, OldestKeyFirstAndOneKeyPerCall) {
  press(character('x', 45));
  press(extended(72), scanCodes::up);
  press(character('y', 21));
  EXPECT_EQ(keyboard.readKey(), "x");
  EXPECT_EQ(keyboard.readKey(), "\0H"s);
  EXPECT_TRUE(sim.keyRouter().hasPendingKey());
  EXPECT_EQ(keyboard.readKey(), "y");
  EXPECT_EQ(keyboard.readKey(), "");
}

TEST_F(KeyboardTest, DroppedKeysAreSkippedAndGone) {
  keyboard.setEnhancedKeyboard(true);
  press(extended(0), 70, ctrlShift);  // break
  press(extended(28), 28, altShift);  // Alt+Enter
  press(character(224, 72));          // grey-key prefix character
  press(character(253));
  press(character('k', 37));
  press(extended(28), 28, altShift);
  press(extended(66), 66);  // F8
  // This one call passes over the four dropped keys in front of 'k'. The Alt+Enter behind it stays
  // queued until the next call, which skips it and returns F8, code 66 or 'B'.
  EXPECT_EQ(keyboard.readKey(), "k");
  EXPECT_EQ(keyboard.readKey(), "\0B"s);
  EXPECT_FALSE(sim.keyRouter().hasPendingKey());

  // Only dropped keys pending: empty, and they are consumed.
  press(extended(28), 28, altShift);
  // Dropped only because the enhanced setting from the start of the test still holds.
  press(character(240));
  EXPECT_EQ(keyboard.readKey(), "");
  EXPECT_FALSE(sim.keyRouter().hasPendingKey());
  press(character('z', 44));
  EXPECT_EQ(keyboard.readKey(), "z");
}

TEST(KeyboardStreams, ReportsWhetherStreamsAreTheConsole) {
  for (bool in : {false, true}) {
    for (bool out : {false, true}) {
      SimPlatform::Options options;
      options.stdinIsConsole = in;
      options.stdoutIsConsole = out;
      SimPlatform sim(options);
      const Keyboard keyboard(sim);
      EXPECT_EQ(keyboard.stdinIsConsole(), in);
      EXPECT_EQ(keyboard.stdoutIsConsole(), out);
    }
  }
}

SimPlatform::Options redirected(std::string bytes) {
  SimPlatform::Options options;
  options.stdinIsConsole = false;
  options.stdinBytes = std::move(bytes);
  return options;
}

TEST(KeyboardRedirected, OneByteOfInputPerReadThenTheRunEnds) {
  SimPlatform sim(redirected("a\0\xff\xfd\xe0"s));
  Keyboard keyboard(sim);
  keyboard.setEnhancedKeyboard(true);
  // Keys in the queue are not read while standard input is redirected.
  sim.keyRouter().deliver(KeyEvent{30, 0, true, PendingKey{'q', 16}});
  int endCalls = 0;
  // In the simulator exitProcess throws ProgramEnded, so the exception passes out through readKey
  // to the test.
  keyboard.setEndProgram([&] {
    ++endCalls;
    sim.exitProcess(0);
  });
  // Every byte as it stands, the codes dropped from the key queue included.
  for (const std::string& expected : {"a"s, "\0"s, "\xff"s, "\xfd"s, "\xe0"s}) {
    EXPECT_EQ(keyboard.readKey(), expected);
  }
  // Reading the last byte does not end the run; only the read after it does.
  EXPECT_EQ(endCalls, 0);
  try {
    keyboard.readKey();
    FAIL() << "the end of input did not end the run";
  } catch (const ProgramEnded& ended) {
    EXPECT_EQ(ended.status, 0);
  }
  EXPECT_EQ(endCalls, 1);
  EXPECT_TRUE(sim.keyRouter().hasPendingKey());
}

// An empty file ends the run at the first read, also when endProgram is unset or comes back.
TEST(KeyboardRedirected, EmptyInputEndsWithStatusZero) {
  // Variant 0 sets no end action, 1 has one that ends the run, and 2 has one that returns. In 0
  // and 2 the exception has to come from readKey's own ending with status 0.
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    SimPlatform sim(redirected(""));
    Keyboard keyboard(sim);
    bool endCalled = false;
    if (variant == 1) keyboard.setEndProgram([&] { sim.exitProcess(0); });
    if (variant == 2) keyboard.setEndProgram([&] { endCalled = true; });
    try {
      keyboard.readKey();
      // Unlike FAIL, this does not return from the test, so the remaining variants still run.
      ADD_FAILURE() << "readKey returned";
    } catch (const ProgramEnded& ended) {
      EXPECT_EQ(ended.status, 0);
    }
    EXPECT_EQ(endCalled, variant == 2);
  }
}

}  // namespace
}  // namespace quillmor
