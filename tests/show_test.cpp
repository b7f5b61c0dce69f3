// The show's sequence on the simulated machine: introduction, key wait, notice, pauses, the
// stop key at every stage, the endings.
#include "show/Show.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "console/ConsoleServices.hpp"
#include "platform/sim/SimPlatform.hpp"

namespace quillmor {
namespace {

using Ns = SimPlatform::Nanoseconds;
constexpr Ns ms = SimPlatform::millisecond;
constexpr Ns sec = SimPlatform::second;

KeyEvent make(std::uint8_t code, PendingKey key, std::uint8_t shift = 0) {
  return KeyEvent{code, shift, true, key};
}
const PendingKey keyX{'x', 45};
const PendingKey keyF10{0, 68};

// One machine with the console and the show on it. Keys meant to be typed before the program
// started are delivered before the console exists.
struct Machine {
  explicit Machine(SimPlatform::Options options = {},
                   std::initializer_list<KeyEvent> typedBefore = {})
      : sim(std::move(options)) {
    for (const KeyEvent& event : typedBefore) sim.keyRouter().deliver(event);
    services = std::make_unique<ConsoleServices>(sim);
    show = std::make_unique<Show>(*services);
  }
  // Runs the show until it ends; returns the exit status.
  int run() {
    try {
      show->run();
    } catch (const ProgramEnded& ended) {
      return ended.status;
    }
  }
  void strokeAt(Ns at, std::uint8_t code, PendingKey key, std::uint8_t shift = 0) {
    sim.scheduleKeyStroke(at, code, shift, key);
  }
  std::string row(int r) const { return sim.rowText(r); }

  SimPlatform sim;
  std::unique_ptr<ConsoleServices> services;
  std::unique_ptr<Show> show;
};

std::string padded(std::string_view text) {
  std::string row(text);
  row.resize(80, ' ');
  return row;
}

// The screen a stop leaves: blank in light grey on black, border 0, cursor shown at 1,1.
void expectStoppedScreen(const Machine& m) {
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(m.row(r), padded("")) << "row " << r;
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(m.sim.cell(r, c).attribute, 7) << r << "," << c;
  }
  EXPECT_EQ(m.sim.border(), 0);
  EXPECT_TRUE(m.sim.cursorVisible());
  EXPECT_EQ(m.sim.cursorPlace(), (CursorPlace{1, 1}));
  EXPECT_FALSE(m.sim.toneOutputOpen());
  EXPECT_TRUE(m.sim.breakChecking());
  EXPECT_EQ(m.sim.afterEndLines(), "");  // nothing to show after a stop
}

TEST(Show, IntroductionThenKeyWaitThenNoticeForTwoSeconds) {
  Machine m;
  // Snapshots of the screen at chosen virtual moments.
  std::optional<std::string> atWait, noticeShown;
  Ns noticeFrom = -1, noticeUntil = -1;
  m.sim.setOnWait([&] {
    if (!atWait && m.sim.now() >= 100 * ms) {
      atWait.emplace();
      for (int r = 1; r <= 25; ++r) *atWait += m.row(r);
      EXPECT_EQ(m.services->textScreen.cursorRow(), 13);
      EXPECT_EQ(m.services->textScreen.cursorColumn(), 1);
      EXPECT_FALSE(m.sim.cursorVisible());
    }
    const bool notice = m.row(1) == padded(Show::notice);
    if (notice && noticeFrom < 0) noticeFrom = m.sim.now();
    if (notice) noticeUntil = m.sim.now();
  });
  m.strokeAt(500 * ms, 45, keyX);
  m.strokeAt(4 * sec, 68, keyF10);
  EXPECT_EQ(m.run(), 0);

  ASSERT_TRUE(atWait);
  for (std::size_t r = 1; r <= 12; ++r)
    EXPECT_EQ(atWait->substr((r - 1) * 80, 80), padded(Show::introduction[r - 1])) << "row " << r;
  for (std::size_t r = 13; r <= 25; ++r) EXPECT_EQ(atWait->substr((r - 1) * 80, 80), padded(""));
  // The notice appears when the key is taken and stays for the two-second pause.
  EXPECT_GE(noticeFrom, 500 * ms);
  EXPECT_LT(noticeFrom, 510 * ms);
  EXPECT_GE(noticeUntil - noticeFrom, 2 * sec - 10 * ms);
  EXPECT_LE(noticeUntil - noticeFrom, 2 * sec + 20 * ms);
  expectStoppedScreen(m);
}

// F10 typed before the trap was switched on is an ordinary key: both when the platform had
// already read it when the console started, and when it was still waiting unread (the
// terminal's input thread had not started), since waiting keys are queued before the
// keyboard is taken over.
TEST(Show, KeyTypedBeforeStartEndsTheWaitAtOnceAndOnlyThatKeyIsTaken) {
  for (const bool unread : {false, true}) {
    SCOPED_TRACE(unread ? "waiting unread" : "already read");
    const std::initializer_list<KeyEvent> typed = {make(68, keyF10), make(45, keyX)};
    SimPlatform::Options options;
    if (unread) options.waitingAtStart = typed;
    Machine m(options, unread ? std::initializer_list<KeyEvent>{} : typed);
    Ns noticeFrom = -1;
    m.sim.setOnWait([&] {
      if (noticeFrom < 0 && m.row(1) == padded(Show::notice)) noticeFrom = m.sim.now();
    });
    m.strokeAt(1 * sec, 68, keyF10);
    EXPECT_EQ(m.run(), 0);
    EXPECT_GE(noticeFrom, 0);
    EXPECT_LT(noticeFrom, 5 * ms);
    // The second key typed before start is still queued: nothing reads it.
    PendingKey left;
    ASSERT_TRUE(m.sim.keyRouter().takeKey(left));
    EXPECT_EQ(left, keyX);
  }
}

// F10 (also with Shift, Ctrl or Alt) at every stage before the display cycle stops the show.
struct StopCase {
  const char* name;
  Ns at;
  std::uint8_t shift;
};
class StopAtStage : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopAtStage, StopsWithABlankScreenAndStatusZero) {
  Machine m;
  m.strokeAt(300 * ms, 45, keyX);
  m.strokeAt(GetParam().at, 68, keyF10, GetParam().shift);
  EXPECT_EQ(m.run(), 0);
  expectStoppedScreen(m);
  EXPECT_LE(m.sim.now() - GetParam().at, 4 * ms) << "the stop took more than one pass";
  PendingKey left;
  EXPECT_FALSE(m.sim.keyRouter().takeKey(left)) << "the stop key reached the key queue";
}

INSTANTIATE_TEST_SUITE_P(Stages, StopAtStage,
                         ::testing::Values(StopCase{"keyWait", 100 * ms, 0},
                                           StopCase{"keyWaitShift", 100 * ms, shiftBits::leftShift},
                                           StopCase{"keyWaitCtrl", 100 * ms, shiftBits::ctrl},
                                           StopCase{"keyWaitAlt", 100 * ms, shiftBits::alt},
                                           StopCase{"noticePause", 1300 * ms, 0},
                                           StopCase{"pauseEnd", 2290 * ms, 0}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Show, CtrlCIsAnOrdinaryKey) {
  Machine m;
  Ns noticeFrom = -1;
  m.sim.setOnWait([&] {
    if (noticeFrom < 0 && m.row(1) == padded(Show::notice)) noticeFrom = m.sim.now();
  });
  m.strokeAt(200 * ms, 46, PendingKey{3, 46}, shiftBits::ctrl);
  m.strokeAt(1 * sec, 68, keyF10);
  EXPECT_EQ(m.run(), 0);
  EXPECT_GE(noticeFrom, 200 * ms);
  EXPECT_LT(noticeFrom, 210 * ms);
}

TEST(Show, PressesHeldOrRepeatedStopOnce) {
  Machine m;
  int stops = 0;
  // The screen is cleared to attribute 7 by the stop handler only once.
  m.sim.setOnDraw([&](int row, int column, std::uint8_t, std::uint8_t attribute) {
    if (row == 25 && column == 80 && attribute == 7 && m.sim.now() > 1 * sec) ++stops;
  });
  m.strokeAt(100 * ms, 45, keyX);
  for (int i = 0; i < 5; ++i) m.sim.scheduleKey(1 * sec + i * 30 * ms, make(68, keyF10));
  m.strokeAt(1 * sec + 200 * ms, 68, keyF10);
  EXPECT_EQ(m.run(), 0);
  EXPECT_EQ(stops, 1);
  expectStoppedScreen(m);
}

TEST(Show, RedirectedInputEndsAtTheKeyWait) {
  SimPlatform::Options options;
  options.stdinIsConsole = false;
  Machine m(options);
  EXPECT_EQ(m.run(), 0);
  EXPECT_EQ(m.row(12), padded(Show::introduction[11]));
  EXPECT_TRUE(m.sim.cursorVisible());
  EXPECT_EQ(m.sim.cursorPlace(), (CursorPlace{13, 1}));
}

TEST(Show, RedirectedOutputReceivesThePrintedText) {
  SimPlatform::Options options;
  options.stdinIsConsole = false;
  options.stdoutIsConsole = false;
  options.stdinBytes = "x";
  Machine m(options);
  m.strokeAt(1 * sec, 68, keyF10);  // the keyboard still reaches the trap
  EXPECT_EQ(m.run(), 0);
  std::string expected;
  for (std::string_view line : Show::introduction) (expected += line) += '\n';
  (expected += Show::notice) += '\n';
  EXPECT_EQ(m.sim.stdoutBytes(), expected);
  // Clearing still acts on the screen.
  expectStoppedScreen(m);
}

TEST(Show, APipeWithNothingYetKeepsTheKeyWaitPolling) {
  SimPlatform::Options options;
  options.stdinIsConsole = false;
  options.stdinBytes = "x";
  options.stdinFromNs = 5 * sec;  // the writer is slow
  Machine m(options);
  m.strokeAt(1 * sec, 68, keyF10);
  EXPECT_EQ(m.run(), 0);
  EXPECT_LT(m.sim.now(), 1 * sec + 4 * ms);
  expectStoppedScreen(m);
}

TEST(Show, PauseEndsTwoSecondsLaterAlsoAcrossMidnight) {
  for (TimeOfDay start :
       {TimeOfDay{12, 0, 0, 0}, TimeOfDay{23, 59, 58, 50}, TimeOfDay{23, 59, 59, 99}}) {
    SimPlatform::Options options;
    options.startTime = start;
    Machine m(options);
    m.show->pauseTwoSeconds();
    EXPECT_GE(m.sim.now(), 2 * sec) << start.seconds << "." << start.hundredths;
    EXPECT_LE(m.sim.now(), 2 * sec + 11 * ms) << start.seconds << "." << start.hundredths;
  }
}

TEST(Show, FatalErrorLineOnRedirectedOutputAndNoPrompt) {
  SimPlatform::Options options;
  options.stdoutIsConsole = false;
  Machine m(options);
  try {
    m.show->fatalErrorEnding(FatalError(errorNumbers::typeMismatch));
  } catch (const ProgramEnded& ended) {
    EXPECT_EQ(ended.status, 0);
  }
  EXPECT_EQ(m.sim.stdoutBytes(), "\nType mismatch in module QUILLMOR at address 0000:0000\n");
  EXPECT_EQ(m.sim.afterEndLines(), "");  // the line is in the output, not on the screen
}

TEST(Show, FatalErrorLineAfterAFullRowStartsOnTheNextRow) {
  Machine m;
  m.strokeAt(1 * sec, 45, keyX);
  m.services->textScreen.clearScreen();
  m.services->textScreen.locate(5, 80);
  m.services->textScreen.printText("E");
  try {
    m.show->fatalErrorEnding(FatalError(errorNumbers::illegalFunctionCall));
  } catch (const ProgramEnded&) {
  }
  EXPECT_EQ(m.row(6), padded("Illegal function call in module QUILLMOR at address 0000:0000"));
}

TEST(Show, FatalErrorOnTheConsolePromptsAndWaitsForAKey) {
  Machine m;
  m.strokeAt(50 * ms, 45, keyX);  // typed during the short moment: discarded
  m.strokeAt(3 * sec, 45, keyX);
  m.services->textScreen.clearScreen();
  try {
    m.show->fatalErrorEnding(FatalError(42));
  } catch (const ProgramEnded& ended) {
    EXPECT_EQ(ended.status, 0);
  }
  EXPECT_GE(m.sim.now(), 3 * sec);
  EXPECT_EQ(m.row(2), padded("Unprintable error in module QUILLMOR at address 0000:0000"));
  EXPECT_EQ(m.row(4), padded("Hit any key to return to system"));
  EXPECT_EQ(m.sim.cursorPlace(), (CursorPlace{5, 1}));
  // Shown again once the screen is given back.
  EXPECT_EQ(m.sim.afterEndLines(), "Unprintable error in module QUILLMOR at address 0000:0000\n");
}

}  // namespace
}  // namespace quillmor
