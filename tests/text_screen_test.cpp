/*
 * Checks how a TextScreen keeps its 25 by 80 cells, cursor and colours, and what it sends to the
 * display while doing so. A Machine fills a simulated display with recognisable rows, then builds
 * the screen on top of a recording layer, so a test can compare three views: the screen's own
 * cells, the simulated display, and the ordered log of events. The tests go through start, the
 * work put off until first use, colours, cursor placement, printing, the bell, clearing,
 * scrolling, the end action and redirected output. Printing is mostly checked by tables run
 * through one helper, and two randomised tests look for differences that the tables would not
 * reach.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/FatalError.hpp"
#include "console/StopKeyTrap.hpp"
#include "console/TextScreen.hpp"
#include "console/TonePlayer.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "tests/ErrorNumber.hpp"

namespace quillmor {
namespace {

using namespace std::string_literals;

// Passes everything on to a simulated machine and logs what reaches the display and
// standard output, in order.
class RecordingPlatform final : public Platform, public CharacterDisplay {
 public:
  enum class Kind : std::uint8_t { draw, bell, border, palette, hide, show };
  // Fields that a kind does not use stay 0, so the defaulted comparison can match whole events. A
  // border event keeps its colour in glyph, and a show event uses only row and column.
  struct Event {
    Kind kind;
    int row = 0;
    int column = 0;
    int glyph = 0;
    int attribute = 0;
    friend bool operator==(const Event&, const Event&) = default;
  };

  // Keeps a reference only, so the simulated machine has to outlive the recorder; Machine ensures
  // this by declaring sim before recorder.
  explicit RecordingPlatform(SimPlatform& sim) : sim_(sim) {}

  // Only calls made through the recorder land here. Drawing straight on the simulated machine
  // leaves the log empty, which is how Machine prepares the display unnoticed.
  std::vector<Event> events;
  int stdoutWrites = 0;
  // Called after the bell event is logged but before the simulated machine rings, so a test sees
  // the state at the very moment of ringing.
  std::function<void()> onBell;  // run as the bell rings

  int drawCount() const {
    int count = 0;
    for (const auto& event : events) count += event.kind == Kind::draw ? 1 : 0;
    return count;
  }

  // Platform
  CharacterDisplay& display() override { return *this; }
  ToneOutput& toneOutput() override { return sim_.toneOutput(); }
  KeyRouter& keyRouter() override { return sim_.keyRouter(); }
  TimeOfDay timeOfDay() override { return sim_.timeOfDay(); }
  bool stdinIsConsole() override { return sim_.stdinIsConsole(); }
  bool stdoutIsConsole() override { return sim_.stdoutIsConsole(); }
  int readStdinByte() override { return sim_.readStdinByte(); }
  void writeStdout(std::string_view bytes) override {
    // Counts calls, not bytes, so a test can tell one write of a whole text from many small ones.
    ++stdoutWrites;
    sim_.writeStdout(bytes);
  }
  void setBreakChecking(bool enabled) override { sim_.setBreakChecking(enabled); }
  void sleepUntilDue() override { sim_.sleepUntilDue(); }
  [[noreturn]] void exitProcess(int status) override { sim_.exitProcess(status); }

  // CharacterDisplay
  CellContent cellAt(int row, int column) const override { return sim_.cellAt(row, column); }
  CursorPlace cursorAtStart() const override { return sim_.cursorAtStart(); }
  bool hasDirectBorder() const override { return sim_.hasDirectBorder(); }
  void setStandardPalette() override {
    events.push_back({Kind::palette});
    sim_.setStandardPalette();
  }
  void drawCell(int row, int column, std::uint8_t glyph, std::uint8_t attribute) override {
    events.push_back({Kind::draw, row, column, glyph, attribute});
    sim_.drawCell(row, column, glyph, attribute);
  }
  void showBorder(int colour) override {
    events.push_back({Kind::border, 0, 0, colour});
    sim_.showBorder(colour);
  }
  void ringBell() override {
    events.push_back({Kind::bell});
    if (onBell) onBell();
    sim_.ringBell();
  }
  bool bellSounding() const override { return sim_.bellSounding(); }
  void hideCursor() override {
    events.push_back({Kind::hide});
    sim_.hideCursor();
  }
  void showCursor(int row, int column) override {
    events.push_back({Kind::show, row, column});
    sim_.showCursor(row, column);
  }
  // Passed on without an event, so the event counts in these tests are not affected by it. Tests
  // that care read toldCursorPlace() from the simulated machine instead.
  void setCursorPlace(int row, int column) override { sim_.setCursorPlace(row, column); }

 private:
  SimPlatform& sim_;
};

// Glyph and attribute that the display shows at start: row r holds 'A' + r - 1 (A to Y) in
// attribute r, so scrolled rows and an untouched status row are easy to recognise.
constexpr CellContent startCell(int row) {
  return CellContent{static_cast<std::uint8_t>('A' + row - 1), static_cast<std::uint8_t>(row)};
}

// Member order matters: the recorder refers to sim, and the screen is given the recorder and ends.
// Being declared last, the screen is built after the others and destroyed before them.
struct Machine {
  explicit Machine(SimPlatform::Options options = {}) : sim(std::move(options)), recorder(sim) {
    // All 80 columns of a row get the same content, so a test may sample a single column to learn
    // where a row came from.
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        const CellContent content = startCell(row);
        // Drawn on sim rather than on the recorder, so the event log starts with what the screen
        // itself does.
        sim.drawCell(row, column, content.glyph, content.attribute);
      }
    }
    // The screen takes its first cells from the display, so it must not exist until the loop above
    // has filled it. That is why the member is optional.
    screen.emplace(recorder, ends);
  }

  // Every cell of the display equals the text screen's.
  ::testing::AssertionResult mirrors() const {
    // Stops at the first cell that differs and names it, so a failure gives one position rather
    // than up to 2000.
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        if (!(screen->cell(row, column) == sim.cell(row, column))) {
          return ::testing::AssertionFailure() << "cell " << row << ',' << column << " differs";
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

  // A full row: the cursor at column 81 of the row.
  void fillTo81(int row) {
    // locate refuses column 81, so the only way there is to write a glyph at column 80. The '#' it
    // leaves is what later checks look for at column 80, and it shows where a scroll has taken
    // that row.
    screen->locate(row, 80);
    screen->putChar('#');
  }

  SimPlatform sim;
  RecordingPlatform recorder;
  EndActions ends;
  std::optional<TextScreen> screen;
};

// With directBorder false the machine is of the palette kind: it shows no border colour, and the
// standard palette is loaded at the screen's first use.
SimPlatform::Options startingAt(int row, int column, bool directBorder = true) {
  SimPlatform::Options options;
  options.startCursor = {row, column};
  options.directBorder = directBorder;
  return options;
}

std::string repeated(char byte, int count) {
  return std::string(static_cast<std::size_t>(count), byte);
}

TEST(TextScreenStart, TakesTheDisplayOverAsItIs) {
  Machine m(startingAt(7, 33));
  TextScreen& screen = *m.screen;
  for (int row = 1; row <= 25; ++row) {
    // Checking the first and the last column shows that the whole width was read, not just the
    // start of each row.
    EXPECT_EQ(screen.cell(row, 1), startCell(row));
    EXPECT_EQ(screen.cell(row, 80), startCell(row));
  }
  EXPECT_EQ(screen.cursorRow(), 7);
  EXPECT_EQ(screen.cursorColumn(), 33);
  // The colours start at 7, 0, 0 whatever attributes the cells on the display have; those run from
  // 1 to 25 here.
  EXPECT_EQ(screen.colours(), (ScreenColours{7, 0, 0}));
  EXPECT_EQ(screen.cellAttribute(), 7);
  // Nothing is drawn or cleared; only the cursor is hidden.
  ASSERT_EQ(m.recorder.events.size(), 1u);
  EXPECT_EQ(m.recorder.events[0].kind, RecordingPlatform::Kind::hide);
  EXPECT_FALSE(m.sim.cursorVisible());
  EXPECT_FALSE(m.sim.paletteSet());
}

TEST(TextScreenStart, CursorOnStatusRowStartsOnRow24WithOneScrollOwed) {
  // Row 25 is the status row, outside the part that scrolls. The cursor is moved to row 24 with
  // its column kept, and the scroll this calls for is put off until the screen is first used.
  Machine m(startingAt(25, 12));
  EXPECT_EQ(m.screen->cursorRow(), 24);
  EXPECT_EQ(m.screen->cursorColumn(), 12);
  EXPECT_EQ(m.recorder.drawCount(), 0);  // owed, not yet done
  EXPECT_TRUE(m.mirrors());
}

// Checks the owed scroll: rows 2-24 moved up, row 24 blank in attribute 7, row 25 unmoved.
void expectOwedScrollDone(const Machine& m, int exceptRow = 0) {
  // After one scroll row r holds what row r + 1 held: row 23 shows 'X' in attribute 24. exceptRow
  // names a row that the test has printed on since, or 0 for none.
  for (int row = 1; row <= 23; ++row) {
    if (row == exceptRow) continue;
    EXPECT_EQ(m.screen->cell(row, 40), startCell(row + 1)) << row;
  }
  if (exceptRow != 24) {
    EXPECT_EQ(m.screen->cell(24, 40), (CellContent{32, 7}));
  }
  EXPECT_EQ(m.screen->cell(25, 40), startCell(25));
  EXPECT_TRUE(m.mirrors());
}

TEST(TextScreenFirstUse, EachFirstUsePerformsTheOwedScrollBeforeItsOwnWork) {
  {
    SCOPED_TRACE("setColours: the owed scroll keeps attribute 7");
    Machine m(startingAt(25, 5));
    // The new colours give attribute 14 + 16 * 1 = 30, yet row 24 must be blank in 7. That holds
    // only if the scroll runs before the new colours are stored.
    m.screen->setColours(14, 1, 3);
    expectOwedScrollDone(m);
    EXPECT_EQ(m.screen->cellAttribute(), 30);
  }
  {
    SCOPED_TRACE("locate");
    Machine m(startingAt(25, 5));
    m.screen->locate(10, 10);
    expectOwedScrollDone(m);
    EXPECT_EQ(m.screen->cursorRow(), 10);
  }
  {
    SCOPED_TRACE("clearScreen");
    Machine m(startingAt(25, 5));
    // The scroll redraws rows 1-24, 1920 cells, and the clear then draws all 2000, so 3920 draws
    // are expected. The scroll is not skipped even though the clear overwrites its result.
    m.screen->clearScreen();
    // The scroll came first: its draws precede the clear's 2000.
    EXPECT_EQ(m.recorder.drawCount(), 24 * 80 + 2000);
    // Event 0 is the cursor being hidden at construction, so event 1 is the first draw: row 1
    // receiving the 'B' of row 2.
    EXPECT_EQ(m.recorder.events[1],
              (RecordingPlatform::Event{RecordingPlatform::Kind::draw, 1, 1, 'B', 2}));
  }
  {
    SCOPED_TRACE("a printed glyph lands on the scrolled row 24");
    Machine m(startingAt(25, 5));
    m.screen->printText("z");
    expectOwedScrollDone(m, 24);
    // The glyph keeps the start column 5, and its neighbour is a scrolled-in blank. Had the glyph
    // been drawn before the scroll, it would have moved up to row 23.
    EXPECT_EQ(m.screen->cell(24, 5), (CellContent{'z', 7}));
    EXPECT_EQ(m.screen->cell(24, 4), (CellContent{32, 7}));
  }
  {
    SCOPED_TRACE("a printed code 12");
    Machine m(startingAt(25, 5));
    m.screen->printText("\x0c");
    EXPECT_EQ(m.recorder.drawCount(), 24 * 80 + 2000);
  }
  {
    SCOPED_TRACE("code 11 is no first use; the glyph after it is");
    Machine m(startingAt(25, 5));
    // Code 11 only moves the cursor to 1,1 and draws nothing, so the scroll remains owed. The 'q'
    // then scrolls first and lands on row 1, which by that time holds the old row 2.
    m.screen->printText("\x0b");
    EXPECT_EQ(m.recorder.drawCount(), 0);
    m.screen->printText("q");
    expectOwedScrollDone(m, 1);
    EXPECT_EQ(m.screen->cell(1, 1), (CellContent{'q', 7}));
    EXPECT_EQ(m.screen->cell(1, 2), startCell(2));
  }
  {
    SCOPED_TRACE("the owed scroll happens once");
    Machine m(startingAt(25, 5));
    m.screen->locate(3, 3);
    // Taken after the first locate has done the scroll. Of the three calls that follow only the
    // printed 'w' may draw, hence exactly one more.
    const int draws = m.recorder.drawCount();
    m.screen->locate(4, 4);
    m.screen->setColours(2, std::nullopt, std::nullopt);
    m.screen->printText("w");
    EXPECT_EQ(m.recorder.drawCount(), draws + 1);
  }
}

TEST(TextScreenFirstUse, RefusedCallIsNoFirstUse) {
  // The palette kind is used so that both pieces of postponed work, the scroll and the palette,
  // can be seen to wait. Arguments have to be checked before either is started.
  Machine m(startingAt(25, 5, false));
  EXPECT_EQ(errorNumberOf([&] { m.screen->setColours(32, std::nullopt, std::nullopt); }),
            errorNumbers::illegalFunctionCall);
  EXPECT_EQ(errorNumberOf([&] { m.screen->locate(26, std::nullopt); }),
            errorNumbers::illegalFunctionCall);
  EXPECT_EQ(m.recorder.drawCount(), 0);
  EXPECT_FALSE(m.sim.paletteSet());
  // The first accepted call does both, which shows that the refused ones did not use up the first
  // use.
  m.screen->locate(1, 1);
  expectOwedScrollDone(m);
  EXPECT_TRUE(m.sim.paletteSet());
}

TEST(TextScreenFirstUse, PaletteKindLoadsTheStandardPaletteOnceAtFirstUse) {
  Machine m(startingAt(3, 3, false));
  m.screen->printText("\a\n\x0b");  // bell and cursor moves are no first use
  EXPECT_FALSE(m.sim.paletteSet());
  m.screen->printText("x");
  EXPECT_TRUE(m.sim.paletteSet());
  m.screen->clearScreen();
  m.screen->setColours(1, 2, 3);
  // Counts over the whole log, so a second load by the clear or the colour change would show up,
  // which paletteSet() alone could not reveal.
  int palettes = 0;
  for (const auto& event : m.recorder.events) {
    palettes += event.kind == RecordingPlatform::Kind::palette ? 1 : 0;
  }
  EXPECT_EQ(palettes, 1);
}

TEST(TextScreenFirstUse, DirectKindNeverTouchesThePalette) {
  Machine m(startingAt(3, 3, true));
  m.screen->clearScreen();
  m.screen->printText("x");
  EXPECT_FALSE(m.sim.paletteSet());
}

// The attribute is the foreground's low four bits, plus 16 times the background's low three bits,
// plus 128 when the foreground is 16 or more. For 23 on 12 that is 7 + 16 * 4 + 128 = 199, and
// background 8 counts as 0, so 15 on 8 gives 15. colours() must still return the numbers as they
// were given, not the reduced ones.
TEST(TextScreenColours, SetColoursDerivesTheAttributeAndKeepsTheNumbers) {
  struct Case {
    std::optional<int> foreground, background, border;
    ScreenColours colours;
    int attribute;
  };
  // Each case starts from foreground 7, background 0, border 0.
  const Case cases[] = {
      {23, 12, 9, {23, 12, 9}, 199},  // blinking light grey on red
      {16, 0, 0, {16, 0, 0}, 128},
      {31, 15, 15, {31, 15, 15}, 255},
      {15, 8, std::nullopt, {15, 8, 0}, 15},
      {std::nullopt, 3, std::nullopt, {7, 3, 0}, 55},
      {std::nullopt, std::nullopt, 4, {7, 0, 4}, 7},
      {0, 0, 0, {0, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    // A fresh machine for each case, so that a colour left out falls back to the starting value
    // and not to one from the previous case.
    Machine m;
    m.screen->setColours(c.foreground, c.background, c.border);
    EXPECT_EQ(m.screen->colours(), c.colours);
    EXPECT_EQ(m.screen->cellAttribute(), c.attribute);
    EXPECT_EQ(m.sim.border(), c.colours.border);
    // Cells already on the screen keep their colours.
    EXPECT_EQ(m.recorder.drawCount(), 0);
  }
}

TEST(TextScreenColours, DirectKindShowsTheBorderAtOnceEvenWhenUnchanged) {
  Machine m;
  m.screen->setColours(std::nullopt, std::nullopt, 9);
  // The border is left out here, yet it is sent to the display again with its kept value, so the
  // log holds 9 twice.
  m.screen->setColours(2, std::nullopt, std::nullopt);
  std::vector<int> borders;
  for (const auto& event : m.recorder.events) {
    // The recorder stores the border colour in the glyph field.
    if (event.kind == RecordingPlatform::Kind::border) borders.push_back(event.glyph);
  }
  EXPECT_EQ(borders, (std::vector<int>{9, 9}));
}

TEST(TextScreenColours, PaletteKindLeavesTheBorderAtZeroButChecksIt) {
  Machine m(startingAt(1, 1, false));
  m.screen->setColours(7, 0, 9);
  EXPECT_EQ(m.sim.border(), 0);
  // The number is remembered even though the display does not show it, and it has to be in 0-15
  // like on the other kind.
  EXPECT_EQ(m.screen->colours().border, 9);
  for (const auto& event : m.recorder.events) {
    EXPECT_NE(event.kind, RecordingPlatform::Kind::border);
  }
  EXPECT_EQ(errorNumberOf([&] { m.screen->setColours(std::nullopt, std::nullopt, 16); }),
            errorNumbers::illegalFunctionCall);
}

// The case 1, 2, 16 matters most: two good values come before a bad one, so storing values while
// checking them would leave the colours half changed. Leaving out all three is also an error,
// unlike in locate.
TEST(TextScreenColours, OutOfRangeOrEmptySetColoursIsRefusedAndChangesNothing) {
  struct Case {
    std::optional<int> foreground, background, border;
  };
  const Case cases[] = {
      {32, std::nullopt, std::nullopt},
      {-1, std::nullopt, std::nullopt},
      {std::nullopt, 16, std::nullopt},
      {std::nullopt, -1, std::nullopt},
      {std::nullopt, std::nullopt, 16},
      {std::nullopt, std::nullopt, -1},
      {1, 2, 16},
      {32, 2, 3},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    Machine m;
    // Sets values different from the starting ones, so a refused call that resets the colours is
    // noticed too. It also gets the first use over with before the events are counted.
    m.screen->setColours(5, 6, 7);
    const auto before = m.recorder.events.size();
    EXPECT_EQ(errorNumberOf([&] { m.screen->setColours(c.foreground, c.background, c.border); }),
              errorNumbers::illegalFunctionCall);
    EXPECT_EQ(m.screen->colours(), (ScreenColours{5, 6, 7}));
    // 0x65 is background 6 in the high digit and foreground 5 in the low one.
    EXPECT_EQ(m.screen->cellAttribute(), 0x65);
    EXPECT_EQ(m.recorder.events.size(), before);
  }
}

// Row 25 is a valid place for locate, although printing does not move the cursor there by itself.
// Leaving out both arguments is accepted and changes nothing.
TEST(TextScreenLocate, AcceptsTheScreenAndKeepsWhatIsLeftOut) {
  struct Case {
    std::optional<int> row, column;
    int endRow, endColumn;
  };
  // Each case starts at row 10, column 20.
  const Case cases[] = {
      {25, 1, 25, 1},
      {1, 80, 1, 80},
      {3, std::nullopt, 3, 20},
      {std::nullopt, 5, 10, 5},
      {std::nullopt, std::nullopt, 10, 20},
  };
  for (const auto& c : cases) {
    Machine m;
    m.screen->locate(10, 20);
    m.screen->locate(c.row, c.column);
    EXPECT_EQ(m.screen->cursorRow(), c.endRow);
    EXPECT_EQ(m.screen->cursorColumn(), c.endColumn);
    EXPECT_EQ(m.recorder.drawCount(), 0);
  }
}

TEST(TextScreenLocate, RowOnlyKeepsAFullRowFull) {
  Machine m;
  m.fillTo81(7);
  // The column is kept as it stands, even at 81, which could not be given explicitly. The next
  // glyph therefore still starts a new row, now below row 3: 'g' lands on 4,1 and the cursor ends
  // at 4,2.
  m.screen->locate(3, std::nullopt);
  EXPECT_EQ(m.screen->cursorColumn(), 81);
  m.screen->printText("g");
  EXPECT_EQ(m.screen->cell(4, 1).glyph, 'g');
  EXPECT_EQ(m.screen->cursorRow(), 4);
  EXPECT_EQ(m.screen->cursorColumn(), 2);
}

// Cases with one good and one bad value, such as row 1 with column 0, show that the row is not
// moved before the column has been checked. Column 81 is refused although the cursor can stand
// there after a full row.
TEST(TextScreenLocate, OffScreenPlaceIsRefusedAndTheCursorStays) {
  struct Case {
    std::optional<int> row, column;
  };
  const Case cases[] = {{0, 1},  {26, 1}, {-1, 1},           {1, 0},
                        {1, 81}, {1, -3}, {0, std::nullopt}, {std::nullopt, 81},
                        {26, 81}};
  for (const auto& c : cases) {
    Machine m;
    m.screen->locate(10, 20);
    EXPECT_EQ(errorNumberOf([&] { m.screen->locate(c.row, c.column); }),
              errorNumbers::illegalFunctionCall);
    EXPECT_EQ(m.screen->cursorRow(), 10);
    EXPECT_EQ(m.screen->cursorColumn(), 20);
  }
}

// What a print leaves, from a place set with locate (column 81: a full row, reached by a glyph
// at column 80). Colours are foreground 14 on background 1 (attribute 30) throughout.
struct Expect {
  // Positions are those after the print, so a cell that scrolled from row 24 is looked up on row
  // 23.
  int row, column;
  int glyph;  // in attribute 30; -1: the start cell of the row that is now there (untouched)
};
// printText first checks whether the whole text fits the row, while putChar acts on one byte
// without that check. The same byte on a full row can therefore give different results in text and
// bytes mode.
enum class Mode : std::uint8_t { text, line, bytes };  // printText, printLine, putChar of each byte
struct PrintCase {
  const char* name;
  // Column 81 here asks for a full row, which runPrintCase sets up with fillTo81.
  CursorPlace from;
  std::string text;
  Mode mode;
  CursorPlace to;
  int scrolls;
  std::vector<Expect> cells;
};

// Foreground 14 plus 16 times background 1, the colours set by runPrintCase.
constexpr std::uint8_t caseAttribute = 30;

// Runs one table row on a fresh machine and checks the cursor, the number of scrolls, the status
// row, the listed cells and the match with the display. To add a case, keep 1,1 free of printed
// glyphs, since the scroll count is read from it: two scrolls leave 'C' there.
void runPrintCase(const PrintCase& c) {
  SCOPED_TRACE(c.name);
  Machine m;
  m.screen->setColours(14, 1, std::nullopt);
  if (c.from.column == 81) {
    m.fillTo81(c.from.row);
  } else {
    m.screen->locate(c.from.row, c.from.column);
  }
  switch (c.mode) {
    case Mode::text:
      m.screen->printText(c.text);
      break;
    case Mode::line:
      m.screen->printLine(c.text);
      break;
    case Mode::bytes:
      // The cast goes through an unsigned byte because char may be signed, and codes above 127
      // would then be negative.
      for (const char byte : c.text) m.screen->putChar(static_cast<std::uint8_t>(byte));
      break;
  }
  EXPECT_EQ((CursorPlace{m.screen->cursorRow(), m.screen->cursorColumn()}), c.to);
  // Row 1 column 1 is never printed on in these cases: it tells how often the window scrolled.
  EXPECT_EQ(m.screen->cell(1, 1).glyph, 'A' + c.scrolls);
  EXPECT_EQ(m.screen->cell(25, 40), startCell(25)) << "the status row never scrolls";
  for (const auto& e : c.cells) {
    // An untouched cell now shows a row that was lower by the number of scrolls: row 23 after one
    // scroll holds the start cell of row 24. Row 25 stays as it was. Rows blanked by a scroll are
    // listed as spaces, because they take the current attribute.
    const CellContent expected =
        e.glyph < 0 ? startCell(e.row == 25 ? 25 : e.row + c.scrolls)
                    : CellContent{static_cast<std::uint8_t>(e.glyph), caseAttribute};
    EXPECT_EQ(m.screen->cell(e.row, e.column), expected) << e.row << ',' << e.column;
  }
  EXPECT_TRUE(m.mirrors());
}

constexpr Mode text = Mode::text;
constexpr Mode line = Mode::line;
constexpr Mode bytes = Mode::bytes;

// A text longer than the 81 - column places left starts on a new row, unless the cursor is already
// in column 1. From 3,50 there are 31 places: 31 bytes fill the row and leave the cursor at column
// 81, while 32 go to row 4 and end at 4,33. Every byte counts, even a bell. From 10,2 a text of
// 256 breaks to row 11, fills three rows with 240 bytes and ends at 14,17. Column 81 delays the
// wrap, so an exactly filled row 24 does not scroll yet.
TEST(TextScreenPrint, GlyphsFillRowsAndWaitAtColumn81) {
  // clang-format off
  const PrintCase cases[] = {
      {"glyph at 24,80 fills the row without scrolling",
       {24, 80}, "a", text, {24, 81}, 0, {{24, 80, 'a'}, {24, 79, -1}}},
      {"next glyph on a full row 24 scrolls first",
       {24, 81}, "b", text, {24, 2}, 1, {{24, 1, 'b'}, {24, 2, ' '}, {23, 80, '#'}}},
      {"next glyph on a full row 10 goes to row 11",
       {10, 81}, "b", text, {11, 2}, 0, {{11, 1, 'b'}, {11, 2, -1}, {10, 80, '#'}}},
      {"two bytes at 24,80 break first",
       {24, 80}, "xy", text, {24, 3}, 1, {{24, 1, 'x'}, {24, 2, 'y'}, {24, 3, ' '}, {23, 80, -1}}},
      {"80 bytes from column 1 fill the row",
       {5, 1}, repeated('=', 80), text, {5, 81}, 0, {{5, 1, '='}, {5, 80, '='}, {6, 1, -1}}},
      {"printLine of 80 bytes takes one row",
       {5, 1}, repeated('=', 80), line, {6, 1}, 0, {{5, 80, '='}, {6, 1, -1}}},
      {"printLine of an empty text on row 24 scrolls",
       {24, 7}, "", line, {24, 1}, 1, {{24, 1, ' '}, {23, 7, -1}}},
      {"printLine of an empty text mid-screen",
       {8, 7}, "", line, {9, 1}, 0, {{9, 1, -1}}},
      {"an empty text on a full row does nothing",
       {6, 81}, "", text, {6, 81}, 0, {{7, 1, -1}}},
      {"a text that exactly fills the rest of the row",
       {3, 50}, repeated('r', 31), text, {3, 81}, 0, {{3, 49, -1}, {3, 50, 'r'}, {3, 80, 'r'}}},
      {"one byte too many breaks first",
       {3, 50}, repeated('r', 32), text, {4, 33}, 0, {{3, 50, -1}, {4, 1, 'r'}, {4, 32, 'r'}}},
      {"control codes count for the fit",
       {3, 80}, "\a\a", text, {4, 1}, 0, {{3, 80, -1}}},
      {"over 80 bytes from column 1 wrap as they go",
       {20, 1}, repeated('w', 100), text, {21, 21}, 0,
       {{20, 80, 'w'}, {21, 20, 'w'}, {21, 21, -1}}},
      {"256 bytes from column 2 start a new row",
       {10, 2}, repeated('v', 256), text, {14, 17}, 0, {{10, 2, -1}, {11, 1, 'v'}, {14, 16, 'v'}}},
      {"256 bytes from column 1 are not broken in advance",
       {10, 1}, repeated('v', 256), text, {13, 17}, 0, {{10, 1, 'v'}, {13, 16, 'v'}, {13, 17, -1}}},
      {"a text that does not fit the status row goes to row 24 after a scroll",
       {25, 79}, "abc", text, {24, 4}, 1,
       {{25, 79, -1}, {24, 1, 'a'}, {24, 3, 'c'}, {24, 4, ' '}}},
      {"a text that fits the status row stays there",
       {25, 78}, "abc", text, {25, 81}, 0, {{25, 78, 'a'}, {25, 80, 'c'}}},
  };
  // clang-format on
  for (const auto& c : cases) runPrintCase(c);
}

// Codes 10 and 13 act alike: both go to column 1 of the next row, and from row 24 or 25 they
// scroll and end at 24,1. A tab writes spaces up to the next of columns 9, 17 and so on, or up to
// the row's end: from column 5 that is four. On a full row the fit rule adds a break in text mode,
// so 13 on row 24 scrolls twice there but once through putChar, and 28 on row 10 ends at 11,2
// instead of 11,1.
TEST(TextScreenPrint, ControlCodesAct) {
  // clang-format off
  const PrintCase cases[] = {
      {"10 on row 25 scrolls rows 1-24", {25, 30}, "\n", text, {24, 1}, 1, {{24, 30, ' '}}},
      {"13 on row 25 scrolls rows 1-24", {25, 30}, "\r", text, {24, 1}, 1, {{24, 30, ' '}}},
      {"10 mid-screen", {3, 7}, "\n", text, {4, 1}, 0, {{4, 1, -1}}},
      {"13 on a full row 24 scrolls once", {24, 81}, "\r", bytes, {24, 1}, 1, {{23, 80, '#'}}},
      {"printed on a full row 24, the fit rule breaks first: two scrolls",
       {24, 81}, "\r", text, {24, 1}, 2, {{22, 80, '#'}, {23, 1, ' '}}},
      {"11 homes the cursor", {20, 30}, "\x0b", text, {1, 1}, 0, {}},
      {"tab from column 1 writes 8 spaces",
       {6, 1}, "\t", text, {6, 9}, 0, {{6, 1, ' '}, {6, 8, ' '}, {6, 9, -1}}},
      {"tab from column 5 writes 4 spaces",
       {6, 5}, "\t", text, {6, 9}, 0, {{6, 4, -1}, {6, 5, ' '}, {6, 8, ' '}, {6, 9, -1}}},
      {"tab from column 9 writes 8 spaces",
       {6, 9}, "\t", text, {6, 17}, 0, {{6, 16, ' '}, {6, 17, -1}}},
      {"tab from column 80 writes one space and fills the row",
       {6, 80}, "\t", text, {6, 81}, 0, {{6, 79, -1}, {6, 80, ' '}, {7, 1, -1}}},
      {"tab on a full row starts the next",
       {6, 81}, "\t", bytes, {7, 9}, 0, {{7, 1, ' '}, {7, 8, ' '}, {7, 9, -1}}},
      {"tab printed on a full row: the same",
       {6, 81}, "\t", text, {7, 9}, 0, {{7, 1, ' '}, {7, 8, ' '}, {7, 9, -1}}},
      {"tab on a full row 24 scrolls",
       {24, 81}, "\t", text, {24, 9}, 1, {{24, 1, ' '}, {24, 9, ' '}}},
      {"28 moves right", {5, 5}, "\x1c", text, {5, 6}, 0, {}},
      {"28 at 23,80 goes to 24,1", {23, 80}, "\x1c", text, {24, 1}, 0, {}},
      {"28 at 24,80 stays", {24, 80}, "\x1c", text, {24, 80}, 0, {}},
      {"28 at 25,80 stays", {25, 80}, "\x1c", text, {25, 80}, 0, {}},
      {"28 on a full row 24 stays", {24, 81}, "\x1c", bytes, {24, 81}, 0, {}},
      {"28 on a full row 10 goes to the next", {10, 81}, "\x1c", bytes, {11, 1}, 0, {}},
      {"28 printed on a full row: the fit rule breaks first",
       {10, 81}, "\x1c", text, {11, 2}, 0, {}},
      {"28 on row 25 moves right", {25, 4}, "\x1c", text, {25, 5}, 0, {}},
      {"29 at 1,1 stays", {1, 1}, "\x1d", text, {1, 1}, 0, {}},
      {"29 at 2,1 goes to 1,80", {2, 1}, "\x1d", text, {1, 80}, 0, {}},
      {"29 at 24,1 goes to 23,80", {24, 1}, "\x1d", text, {23, 80}, 0, {}},
      {"29 at 25,1 stays", {25, 1}, "\x1d", text, {25, 1}, 0, {}},
      {"29 on row 25 moves left", {25, 10}, "\x1d", text, {25, 9}, 0, {}},
      {"29 on a full row goes to 80", {12, 81}, "\x1d", bytes, {12, 80}, 0, {}},
      {"30 moves up, keeping a full row's column", {10, 81}, "\x1e", bytes, {9, 81}, 0, {}},
      {"30 moves up", {10, 33}, "\x1e", text, {9, 33}, 0, {}},
      {"30 on row 1 does nothing", {1, 5}, "\x1e", text, {1, 5}, 0, {}},
      {"30 on row 25 does nothing", {25, 5}, "\x1e", text, {25, 5}, 0, {}},
      {"31 moves down", {23, 5}, "\x1f", text, {24, 5}, 0, {}},
      {"31 on row 24 does nothing", {24, 5}, "\x1f", text, {24, 5}, 0, {}},
      {"31 on row 25 does nothing", {25, 5}, "\x1f", text, {25, 5}, 0, {}},
      {"a bell leaves cursor and cells", {9, 9}, "\a", text, {9, 9}, 0, {{9, 9, -1}}},
  };
  // clang-format on
  for (const auto& c : cases) runPrintCase(c);
}

// Codes such as 8, 27 and 127, often treated as controls elsewhere, are drawn like any other glyph
// here.
TEST(TextScreenPrint, CodesThatAreGlyphsFillOneCell) {
  for (const int code : {0, 1, 6, 8, 14, 21, 27, 32, 127, 128, 255}) {
    SCOPED_TRACE(code);
    Machine m;
    m.screen->locate(4, 10);
    // Built with an explicit length, because code 0 would end a C string and nothing would be
    // printed.
    m.screen->printText(std::string(1, static_cast<char>(code)));
    EXPECT_EQ(m.screen->cell(4, 10), (CellContent{static_cast<std::uint8_t>(code), 7}));
    EXPECT_EQ(m.screen->cell(4, 11), startCell(4));
    EXPECT_EQ(m.screen->cursorColumn(), 11);
    EXPECT_TRUE(m.mirrors());
  }
}

TEST(TextScreenPrint, CursorCodesAndBellChangeNoCell) {
  for (const int code : {7, 11, 28, 29, 30, 31}) {
    Machine m;
    m.screen->locate(12, 40);
    // Twenty bytes fit in the 41 places from column 40, so the fit rule does not break the row.
    // Repeating 30 or 31 also runs into row 1 or row 24, where the cursor must stop without
    // causing a scroll.
    m.screen->printText(std::string(20, static_cast<char>(code)));
    EXPECT_EQ(m.recorder.drawCount(), 0) << code;
  }
}

TEST(TextScreenPrint, BellRingsOncePerCode) {
  Machine m;
  m.screen->printText("a\ab\a");
  EXPECT_EQ(m.sim.bellCount(), 2);
  // Two glyphs were printed, so the cursor is at column 3; the bells took no column.
  EXPECT_EQ(m.screen->cursorColumn(), 3);
}

TEST(TextScreenBell, WaitsUntilThePlayerHasPlayedOutItsQueue) {
  Machine m;
  StopKeyTrap keys(m.sim, m.ends);
  TonePlayer player(m.sim, m.ends, keys);
  // Gives the screen the player whose queue a bell has to wait for.
  m.screen->setBellHold(&player);
  // Starts as true so that the check below fails if the bell callback does not run at all.
  bool playingAtBell = true;
  SimPlatform::Nanoseconds bellAt = 0;
  m.recorder.onBell = [&] {
    // Read inside the callback because the state after printText returns would not show whether
    // the tones had ended before the bell or after it.
    playingAtBell = player.isPlaying();
    bellAt = m.sim.now();
  };

  // Nothing playing: the bell rings at once.
  const auto waits = m.sim.waitCount();
  m.screen->printText("\a");
  EXPECT_FALSE(playingAtBell);
  // An unchanged wait count proves that the print did not sleep even once when no tone was queued.
  EXPECT_EQ(m.sim.waitCount(), waits);

  // Two quarter notes at tempo 120, queued in the background: about one second of tone.
  player.playNotes("MB T120 L4 N40 N45");
  ASSERT_TRUE(player.isPlaying());
  const auto before = m.sim.now();
  m.screen->printText("x\ay");
  EXPECT_FALSE(playingAtBell);
  // A quarter note at tempo 120 lasts 500 ms, so the two take about 1000 ms; the bound of 990
  // leaves a little room for rounding.
  EXPECT_GE(bellAt - before, 990 * SimPlatform::millisecond);
  ASSERT_FALSE(m.sim.toneEvents().empty());
  // The last tone event must be a close that is no later than the bell, so the tone output was
  // already released when the bell rang.
  EXPECT_EQ(m.sim.toneEvents().back().kind, SimPlatform::ToneEventKind::close);
  EXPECT_LE(m.sim.toneEvents().back().at, bellAt);
  EXPECT_EQ(m.sim.bellCount(), 2);
  // The bell's wait moves neither cursor nor cells.
  EXPECT_EQ(m.screen->cursorColumn(), 3);
  EXPECT_EQ(m.screen->cell(1, 2), (CellContent{'y', 7}));
}

// A bell that sounds for a while: the print waits until it is over, unless a handler becomes
// due meanwhile (F10 with its trap armed), whose ending cuts the sound anyway. Another key, and
// a press of a trap without a handler, leave the wait as it is.
TEST(TextScreenBell, SoundsOutUnlessAHandlerIsDue) {
  constexpr auto ms = SimPlatform::millisecond;
  struct Case {
    const char* name;
    std::uint8_t make;
    bool handler;
    // Simulated time that the print takes: the full 200 ms of the bell, or 50 ms when the key
    // press at that moment cuts the wait short.
    SimPlatform::Nanoseconds printDone;
  };
  for (const Case& c :
       {Case{"no key", 0, true, 200 * ms}, Case{"F10 armed", scanCodes::f10, true, 50 * ms},
        Case{"F10 without handler", scanCodes::f10, false, 200 * ms},
        Case{"another key", scanCodes::f1, true, 200 * ms}}) {
    SCOPED_TRACE(c.name);
    SimPlatform::Options options;
    options.bellLengthNs = 200 * ms;
    Machine m(options);
    StopKeyTrap keys(m.sim, m.ends);
    // Lets the screen find out from the key traps whether a handler has become due while it waits
    // for the bell to end.
    m.screen->setBellCut(&keys);
    keys.resetKeyTraps();
    // The trap is on in every case; what varies is whether it has a handler and which key is
    // pressed.
    keys.switchKeyTrap(10, TrapMode::on);
    if (c.handler) keys.setKeyHandler(10, [] {});
    const auto start = m.sim.now();
    // A make code of 0 stands for no key press. Otherwise the stroke is scheduled 50 ms into the
    // bell, before the print starts, since printText does not return until the wait is over.
    if (c.make != 0) m.sim.scheduleKeyStroke(start + 50 * ms, c.make, 0, PendingKey{0, c.make});
    m.screen->printText("\a");
    // Time is simulated, so the duration can be compared exactly.
    EXPECT_EQ(m.sim.now() - start, c.printDone);
    EXPECT_EQ(m.sim.bellCount(), 1);
  }
}

TEST(TextScreenClear, BlanksEveryRowInTheCurrentColoursAndHomesTheCursor) {
  // The method and the printed code 12 must have the same effect, so both run through the same
  // checks.
  for (const bool byCode : {false, true}) {
    SCOPED_TRACE(byCode ? "code 12" : "clearScreen");
    Machine m;
    m.screen->setColours(20, 5, 11);
    m.screen->locate(17, 33);
    const auto before = m.recorder.events.size();
    if (byCode) {
      // The 'x' shows that code 12 also acts in the middle of a text; it adds one draw ahead of
      // the clear, which is skipped below.
      m.screen->printText("x\x0c");
    } else {
      m.screen->clearScreen();
    }
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        // Foreground 20 is 16 + 4, giving the 128 and the 4; background 5 gives 5 * 16 = 80.
        ASSERT_EQ(m.screen->cell(row, column), (CellContent{32, 128 + 80 + 4}))
            << row << ',' << column;
      }
    }
    EXPECT_EQ(m.screen->cursorRow(), 1);
    EXPECT_EQ(m.screen->cursorColumn(), 1);
    EXPECT_EQ(m.screen->colours(), (ScreenColours{20, 5, 11}));
    EXPECT_EQ(m.sim.border(), 11);
    EXPECT_TRUE(m.mirrors());
    // The window first, row by row, then the status row; nothing else reaches the display.
    const std::size_t first = before + (byCode ? 1 : 0);
    ASSERT_EQ(m.recorder.events.size(), first + 2000);
    for (int i = 0; i < 2000; ++i) {
      const auto& event = m.recorder.events[first + static_cast<std::size_t>(i)];
      ASSERT_EQ(event.kind, RecordingPlatform::Kind::draw);
      // Event 0 is 1,1, event 1919 is 24,80 and event 1920 is 25,1, so the status row comes last.
      ASSERT_EQ(event.row, 1 + i / 80);
      ASSERT_EQ(event.column, 1 + i % 80);
    }
  }
}

TEST(TextScreenScroll, MovesTheWindowAndBlanksRow24InTheCurrentAttribute) {
  Machine m;
  m.screen->setColours(2, 3, std::nullopt);
  m.screen->locate(24, 1);
  // The cursor is already on row 24, so each line feed scrolls once. Row 22 then shows the old row
  // 24, and rows 23 and 24 are blank in attribute 2 + 16 * 3 = 50.
  m.screen->printText("\n\n");
  for (int row = 1; row <= 22; ++row) EXPECT_EQ(m.screen->cell(row, 17), startCell(row + 2));
  EXPECT_EQ(m.screen->cell(23, 17), (CellContent{32, 50}));
  EXPECT_EQ(m.screen->cell(24, 17), (CellContent{32, 50}));
  EXPECT_EQ(m.screen->cell(25, 17), startCell(25));
  EXPECT_TRUE(m.mirrors());
}

TEST(TextScreenEnd, EndActionShowsTheCursorAtTheTextCursor) {
  struct Case {
    const char* name;
    int row, column;  // 81: a full row
    CursorPlace shown;
  };
  const Case cases[] = {
      {"home", 1, 1, {1, 1}},
      {"mid-screen", 12, 34, {12, 34}},
      {"status row", 25, 7, {25, 7}},
      {"a full row shows column 80", 3, 81, {3, 80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    if (c.column == 81) {
      m.fillTo81(c.row);
    } else {
      m.screen->locate(c.row, c.column);
    }
    EXPECT_FALSE(m.sim.cursorVisible());
    const auto before = m.recorder.events.size();
    // The screen registered its action with ends when it was built, so running them all is enough
    // to bring the cursor back.
    m.ends.runAll();
    EXPECT_TRUE(m.sim.cursorVisible());
    EXPECT_EQ(m.sim.cursorPlace(), c.shown);
    ASSERT_EQ(m.recorder.events.size(), before + 1) << "nothing else changes on the display";
    // Only the shown cursor is brought back to column 80; the text cursor keeps its 81.
    EXPECT_EQ(m.screen->cursorColumn(), c.column);
  }
}

// Printing a text that fits the row and holds no control byte in one pass gives the same
// draws, cells and cursor as writing it byte by byte.
TEST(TextScreenOnePass, MatchesByteByByte) {
  // A fixed seed makes each run produce the same trials, so a failing trial number can be
  // reproduced.
  std::mt19937 random(20240611);
  for (int trial = 0; trial < 400; ++trial) {
    // Some trials start on row 25 with the scroll still owed.
    const bool owed = trial % 4 == 0;
    const int row = owed ? 25 : 1 + static_cast<int>(random() % 25);
    const int column = 1 + static_cast<int>(random() % 80);
    // Every fifth trial fills the row exactly, ending at column 81. The others stay within the 81
    // - column places left, so printText has no reason to break the row first, which putChar would
    // not do.
    const int length = trial % 5 == 1
                           ? 81 - column
                           : 1 + static_cast<int>(random() % static_cast<unsigned>(81 - column));
    std::string typed;
    // Bytes run from 32 to 255, which leaves out all the control codes.
    for (int i = 0; i < length; ++i) typed.push_back(static_cast<char>(32 + random() % 224));

    Machine onePass(startingAt(owed ? 25 : 1, owed ? column : 1));
    Machine byteByByte(startingAt(owed ? 25 : 1, owed ? column : 1));
    for (Machine* m : {&onePass, &byteByByte}) {
      // With the scroll owed, setting colours or moving the cursor would already perform it. These
      // trials therefore print from the start position, so that the scroll happens within the
      // print being compared.
      if (!owed) {
        m->screen->setColours(static_cast<int>(trial % 32), static_cast<int>(trial % 16),
                              std::nullopt);
        m->screen->locate(row, column);
      }
      // Drops the setup events, so that the logs compared below hold only what the printing
      // caused.
      m->recorder.events.clear();
    }
    onePass.screen->printText(typed);
    for (const char byte : typed) byteByByte.screen->putChar(static_cast<std::uint8_t>(byte));

    ASSERT_EQ(onePass.recorder.events, byteByByte.recorder.events) << trial;
    ASSERT_EQ(onePass.screen->cursorRow(), byteByByte.screen->cursorRow());
    // The text fits the row, so the cursor moves right by its length. This holds for owed trials
    // too, because the move from row 25 to 24 keeps the column.
    ASSERT_EQ(onePass.screen->cursorColumn(), column + length);
    ASSERT_EQ(onePass.screen->cursorColumn(), byteByByte.screen->cursorColumn());
    ASSERT_TRUE(onePass.mirrors());
    ASSERT_TRUE(byteByByte.mirrors());
  }
}

// A long random mixture of every operation, control codes included: the display receives
// every change, and printing never takes the cursor off the screen or onto the status row.
TEST(TextScreenMixture, DisplayMirrorsTheScreenThroughout) {
  for (const bool directBorder : {true, false}) {
    SCOPED_TRACE(directBorder ? "direct border" : "palette");
    // Starts on row 25 so that the owed scroll is part of the mixture as well.
    Machine m(startingAt(25, 40, directBorder));
    TextScreen& screen = *m.screen;
    std::mt19937 random(7 + (directBorder ? 1 : 0));
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto randomText = [&](int maxLength) {
      std::string typed;
      const int length = pick(maxLength + 1);
      for (int i = 0; i < length; ++i) {
        // One byte in four is below 32, so every control code comes up often.
        typed.push_back(static_cast<char>(pick(4) == 0 ? pick(32) : pick(256)));
      }
      return typed;
    };
    for (int step = 0; step < 4000; ++step) {
      const int wasRow = screen.cursorRow();
      const int what = pick(20);
      bool printed = true;
      // Printing takes 15 of the 20 choices, so scrolls and full rows come up often between the
      // other operations.
      if (what < 11) {
        screen.printText(randomText(90));
      } else if (what < 14) {
        screen.printLine(randomText(40));
      } else if (what == 14) {
        // Up to 300 bytes, to cover texts longer than a row and those of 256 bytes and more.
        screen.printText(randomText(300));
      } else if (what == 15) {
        // One time in three the column is left out, which can carry column 81 over to another row.
        screen.locate(1 + pick(25), pick(3) == 0 ? std::optional<int>() : 1 + pick(80));
        printed = false;
      } else if (what < 19) {
        screen.setColours(pick(32), pick(16), pick(16));
        printed = false;
      } else {
        screen.clearScreen();
        printed = false;
      }
      ASSERT_TRUE(m.mirrors()) << "step " << step;
      ASSERT_GE(screen.cursorRow(), 1);
      ASSERT_LE(screen.cursorRow(), 25);
      ASSERT_GE(screen.cursorColumn(), 1);
      ASSERT_LE(screen.cursorColumn(), 81);
      // Only locate puts the cursor on row 25 in this mixture. A print that starts there may stay
      // there, so the check applies just to prints that started elsewhere.
      if (printed && wasRow != 25) {
        ASSERT_NE(screen.cursorRow(), 25) << "step " << step;
      }
    }
    // On the palette kind the border must still be 0 after all the colour changes.
    EXPECT_EQ(m.sim.border(), directBorder ? screen.colours().border : 0);
  }
}

TEST(TextScreenRedirected, PrintedBytesGoToStandardOutputInOneWriteEach) {
  SimPlatform::Options options = startingAt(25, 9);
  options.stdoutIsConsole = false;
  Machine m(options);
  TextScreen& screen = *m.screen;
  // The control codes have to reach standard output as plain bytes: the tab is not expanded, 12
  // does not clear and 7 does not ring.
  screen.printText("ab\a\n\x0c\x0b\t");
  screen.printLine("line");
  screen.printLine("");
  // An empty text causes no write, whereas the empty line above still writes its line feed. That
  // makes four writes for the five calls.
  screen.printText("");
  screen.printText(repeated('x', 300));
  EXPECT_EQ(m.sim.stdoutBytes(), "ab\a\n\x0c\x0b\tline\n\n" + repeated('x', 300));
  EXPECT_EQ(m.recorder.stdoutWrites, 4);
  // The screen is not written and the cursor not moved; no bell, no first use.
  EXPECT_EQ(m.recorder.drawCount(), 0);
  EXPECT_EQ(m.sim.bellCount(), 0);
  // The cursor is where construction put it: moved from row 25 to 24 with the scroll still owed.
  EXPECT_EQ(screen.cursorRow(), 24);
  EXPECT_EQ(screen.cursorColumn(), 9);

  // Clearing, colours and cursor placement still act on the screen.
  screen.setColours(1, 2, 3);
  expectOwedScrollDone(m);
  EXPECT_EQ(m.sim.border(), 3);
  screen.locate(5, 6);
  EXPECT_EQ(screen.cursorRow(), 5);
  screen.clearScreen();
  // Foreground 1 on background 2 gives 1 + 16 * 2 = 33, also on the status row.
  EXPECT_EQ(m.sim.cell(25, 80), (CellContent{32, 33}));
  EXPECT_EQ(screen.cursorRow(), 1);
  // 7 bytes of the first text, 5 and 1 for the two lines, and 300 for the last: the screen
  // operations since then have added nothing.
  EXPECT_EQ(m.sim.stdoutBytes().size(), 313u);
}

// What a reader of the redirected output writes to the same terminal lands at the cursor.
TEST(TextScreenRedirected, TheDisplayIsToldWhereTheCursorIs) {
  SimPlatform::Options options = startingAt(25, 9);
  options.stdoutIsConsole = false;
  Machine m(options);
  TextScreen& screen = *m.screen;
  // The place is told at construction already, after the move from row 25 to row 24.
  EXPECT_EQ(m.sim.toldCursorPlace(), (CursorPlace{24, 9}));
  screen.locate(5, 80);
  EXPECT_EQ(m.sim.toldCursorPlace(), (CursorPlace{5, 80}));
  screen.printText("abc");  // to standard output: the cursor stays
  EXPECT_EQ(m.sim.toldCursorPlace(), (CursorPlace{5, 80}));
  screen.clearScreen();
  EXPECT_EQ(m.sim.toldCursorPlace(), (CursorPlace{1, 1}));
  // Unlike printText, putChar still acts on the screen when output is redirected: code 31 moves
  // the cursor down one row, and the display is told.
  screen.putChar(31);
  EXPECT_EQ(m.sim.toldCursorPlace(), (CursorPlace{2, 1}));
}

TEST(TextScreenRedirected, NothingIsToldWhileTheScreenShowsThePrintedText) {
  Machine m;
  m.screen->locate(5, 6);
  m.screen->printText("abc");
  m.screen->clearScreen();
  // Still empty after a cursor move, a print and a clear, so none of them told the display a place
  // while standard output is the console.
  EXPECT_FALSE(m.sim.toldCursorPlace().has_value());
}

}  // namespace
}  // namespace quillmor
