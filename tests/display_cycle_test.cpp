// The display cycle on the simulated machine: the draws, the screen it leaves, its pacing by
// the tones, and the stop key inside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Options.hpp"
#include "console/Clock.hpp"
#include "console/ConsoleServices.hpp"
#include "console/Numbers.hpp"
#include "console/RandomGenerator.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "show/Show.hpp"

namespace quillmor {
namespace {

using Ns = SimPlatform::Nanoseconds;
constexpr Ns ms = SimPlatform::millisecond;
constexpr Ns sec = SimPlatform::second;
constexpr int drawsPerCycle = 13923;
constexpr int drawsOfSymbols = 3 + 480 * 4;
constexpr Ns keyAt = 100 * ms;
constexpr Ns cycleStart = keyAt + 2 * sec;  // the notice's pause, then the cycle
const PendingKey keyF10{0, 68};

struct Machine {
  explicit Machine(TimeOfDay start = {12, 0, 0, 0}) : sim(options(start)) {
    services = std::make_unique<ConsoleServices>(sim);
    show = std::make_unique<Show>(*services);
    sim.scheduleKeyStroke(keyAt, 45, 0, PendingKey{'x', 45});
  }
  static SimPlatform::Options options(TimeOfDay start) {
    SimPlatform::Options o;
    o.startTime = start;
    return o;
  }
  int run() {
    try {
      show->run();
    } catch (const ProgramEnded& ended) {
      return ended.status;
    }
  }
  void stopAt(Ns at) { sim.scheduleKeyStroke(at, 68, 0, keyF10); }
  std::uint32_t state() const { return services->random.generatorState(); }

  SimPlatform sim;
  std::unique_ptr<ConsoleServices> services;
  std::unique_ptr<Show> show;
};

// The generator as the show seeds it at a given time of day, advanced by some draws.
std::uint32_t stateAfter(TimeOfDay start, int draws) {
  RandomGenerator g;
  g.seedRandom(static_cast<double>(Clock::secondsFor(start)));
  for (int i = 0; i < draws; ++i) g.nextRandom();
  return g.generatorState();
}

// Longest stretch of virtual time over which consecutive waiting passes saw the given state.
Ns longestWaitWith(const std::vector<std::pair<Ns, std::uint32_t>>& waits, std::uint32_t state) {
  Ns best = 0;
  std::optional<Ns> from;
  for (const auto& [at, seen] : waits) {
    if (seen == state) {
      if (!from) from = at;
      best = std::max(best, at - *from);
    } else {
      from.reset();
    }
  }
  return best;
}

TEST(DisplayCycle, DrawsInOrderAndPausesAfterTheSymbolsAndTheScatter) {
  const TimeOfDay start{9, 41, 7, 25};
  Machine m(start);
  std::vector<std::pair<Ns, std::uint32_t>> waits;
  std::optional<std::array<std::string, 8>> afterSymbols;
  const std::uint32_t symbolsDone = stateAfter(start, drawsOfSymbols);
  const std::uint32_t cycleDone = stateAfter(start, drawsPerCycle);
  m.sim.setOnWait([&] {
    waits.emplace_back(m.sim.now(), m.state());
    if (!afterSymbols && m.state() == symbolsDone) {
      afterSymbols.emplace();
      for (std::size_t r = 0; r < 8; ++r)
        (*afterSymbols)[r] = m.sim.rowText(static_cast<int>(r) + 1);
    }
  });
  m.stopAt(cycleStart + 45 * sec);
  EXPECT_EQ(m.run(), 0);

  EXPECT_GE(longestWaitWith(waits, symbolsDone), 2 * sec - 20 * ms);
  EXPECT_GE(longestWaitWith(waits, cycleDone), 2 * sec - 20 * ms);

  // First cycle: banner on row 1, empty row 2, rows 3-8 only from their alphabets.
  ASSERT_TRUE(afterSymbols);
  EXPECT_EQ((*afterSymbols)[0].substr(0, 29), Show::banner);
  EXPECT_EQ((*afterSymbols)[0].substr(29), std::string(51, ' '));
  EXPECT_EQ((*afterSymbols)[1], std::string(80, ' '));
  for (int r = 0; r < 6; ++r) {
    const std::string& shown = (*afterSymbols)[static_cast<std::size_t>(r) + 2];
    const std::string_view alphabet = Show::symbolRows[static_cast<std::size_t>(r)].alphabet;
    EXPECT_EQ(shown.find_first_not_of(alphabet), std::string::npos) << "row " << r + 3;
    for (char symbol : alphabet)  // 80 picks from a small alphabet show every symbol
      EXPECT_NE(shown.find(symbol), std::string::npos) << "row " << r + 3 << " lacks " << symbol;
  }
}

// The six symbol rows as the show draws them from a seed: per symbol three draws for its
// colours (foreground, background, border), then its pick from the row's alphabet.
std::array<std::string, 6> symbolRowsFrom(TimeOfDay start,
                                          std::array<std::vector<int>, 6>& attributes) {
  RandomGenerator g;
  g.seedRandom(static_cast<double>(Clock::secondsFor(start)));
  for (int i = 0; i < 3; ++i) g.nextRandom();  // the banner's colours
  std::array<std::string, 6> rows;
  for (std::size_t r = 0; r < 6; ++r) {
    const std::string_view alphabet = Show::symbolRows[r].alphabet;
    for (int k = 0; k < 80; ++k) {
      const int foreground = floorProduct(g.nextRandom(), 31);
      const int background = floorProduct(g.nextRandom(), 7);
      g.nextRandom();
      const int pick = floorProduct(g.nextRandom(), static_cast<int>(alphabet.size()));
      rows[r] += alphabet[static_cast<std::size_t>(pick)];
      attributes[r].push_back((foreground >= 16 ? 128 : 0) + 16 * background + foreground % 16);
    }
  }
  return rows;
}

// --time-of-day as the command line gives it: the show's seed is that time, and its pauses run
// on from it across midnight.
TEST(DisplayCycle, AGivenTimeOfDaySeedsTheShowAndItsPausesRunOverMidnight) {
  for (const std::string_view value : {"12:34:56.00", "23:59:58.50", "23:59:30.00"}) {
    SCOPED_TRACE(value);
    const std::string_view arguments[] = {"--time-of-day", value};
    const Options options = parseOptions(arguments);
    ASSERT_TRUE(options.run.startTime);
    const TimeOfDay start = *options.run.startTime;
    Machine m(start);
    const std::uint32_t seeded = stateAfter(start, 0);
    const std::uint32_t symbolsDone = stateAfter(start, drawsOfSymbols);
    std::optional<std::uint32_t> atKeyWait;
    Ns cycleBegun = -1;
    std::vector<std::pair<Ns, std::uint32_t>> waits;
    std::optional<std::array<std::vector<CellContent>, 6>> shown;
    m.sim.setOnWait([&] {
      if (!atKeyWait) atKeyWait = m.state();
      if (cycleBegun < 0 && m.state() != seeded) cycleBegun = m.sim.now();
      waits.emplace_back(m.sim.now(), m.state());
      if (!shown && m.state() == symbolsDone) {
        shown.emplace();
        for (int r = 0; r < 6; ++r)
          for (int c = 1; c <= 80; ++c)
            (*shown)[static_cast<std::size_t>(r)].push_back(m.sim.cell(r + 3, c));
      }
    });
    m.stopAt(cycleStart + 32 * sec);
    EXPECT_EQ(m.run(), 0);

    EXPECT_EQ(atKeyWait, seeded);
    // The notice's pause, then the cycle; the pause after the symbol rows.
    EXPECT_GE(cycleBegun, cycleStart);
    EXPECT_LT(cycleBegun, cycleStart + 50 * ms);
    // The last note's wait comes before the pause with the same state, hence a bit more.
    const Ns pause = longestWaitWith(waits, symbolsDone);
    EXPECT_GE(pause, 2 * sec - 20 * ms);
    EXPECT_LE(pause, 2 * sec + 100 * ms);

    std::array<std::vector<int>, 6> attributes;
    const std::array<std::string, 6> rows = symbolRowsFrom(start, attributes);
    ASSERT_TRUE(shown);
    for (std::size_t r = 0; r < 6; ++r) {
      for (std::size_t c = 0; c < 80; ++c) {
        const CellContent cell = (*shown)[r][c];
        ASSERT_EQ(cell.glyph, static_cast<std::uint8_t>(rows[r][c]))
            << "row " << r + 3 << " column " << c + 1;
        ASSERT_EQ(cell.attribute, attributes[r][c]) << "row " << r + 3 << " column " << c + 1;
      }
    }
  }
}

TEST(DisplayCycle, ColoursAndRowsStayInTheirRanges) {
  Machine m({17, 3, 12, 60});
  int badForeground = 0, badBackground = 0, row25Glyphs = 0;
  m.sim.setOnDraw([&](int row, int, std::uint8_t glyph, std::uint8_t attribute) {
    if ((attribute & 0x8F) == 0x8F) ++badForeground;   // foreground 31
    if (((attribute >> 4) & 7) == 7) ++badBackground;  // background 7
    if (row == 25 && glyph != 32) ++row25Glyphs;
  });
  m.stopAt(cycleStart + 70 * sec);  // two whole cycles
  EXPECT_EQ(m.run(), 0);
  EXPECT_EQ(badForeground, 0);
  EXPECT_EQ(badBackground, 0);
  EXPECT_EQ(row25Glyphs, 0);
  EXPECT_FALSE(m.sim.borderShown(15));
  int borders = 0;
  for (int colour = 0; colour < 15; ++colour) borders += m.sim.borderShown(colour) ? 1 : 0;
  EXPECT_EQ(borders, 15);
}

TEST(DisplayCycle, TonesPaceTheSymbolsAndTheFirstNoteIsLonger) {
  Machine m;
  std::vector<Ns> rowStarts;  // when each symbol row's first symbol was drawn
  m.sim.setOnDraw([&](int row, int column, std::uint8_t glyph, std::uint8_t) {
    if (m.sim.now() >= cycleStart && column == 1 && glyph != 32 && rowStarts.size() < 6 &&
        row == 3 + static_cast<int>(rowStarts.size()))
      rowStarts.push_back(m.sim.now());
  });
  m.stopAt(cycleStart + 31 * sec);
  EXPECT_EQ(m.run(), 0);

  // Sounding notes: the first at the initial length and tempo, the rest sixteenths at 255.
  std::vector<std::pair<Ns, std::uint16_t>> changes;
  for (const auto& e : m.sim.toneEvents())
    if (e.kind == SimPlatform::ToneEventKind::divisor) changes.emplace_back(e.at, e.divisor);
  ASSERT_GT(changes.size(), 10u);
  const auto tick = static_cast<double>(SimPlatform::tickTime(0, 1));
  EXPECT_EQ(changes[0].second, 1706);
  EXPECT_NEAR(static_cast<double>(changes[1].first - changes[0].first), 262.0 * tick, tick);
  EXPECT_EQ(changes[1].second, 18);
  EXPECT_NEAR(static_cast<double>(changes[3].first - changes[2].first), 30.0 * tick, tick);
  EXPECT_NEAR(static_cast<double>(changes[4].first - changes[3].first), 3.0 * tick, tick);

  // A row of 80 symbols lasts 80 notes of 33 ticks.
  ASSERT_EQ(rowStarts.size(), 6u);
  for (std::size_t r = 2; r < rowStarts.size(); ++r)
    EXPECT_NEAR(static_cast<double>(rowStarts[r] - rowStarts[r - 1]), 80.0 * 33 * tick, 2.0 * tick)
        << "row " << r + 3;
}

TEST(DisplayCycle, StopDuringASymbolRowCutsOffTheQueuedNote) {
  Machine m;
  const Ns stop = cycleStart + 10 * sec + 7 * ms;
  m.stopAt(stop);
  EXPECT_EQ(m.run(), 0);
  int notesAfter = 0;
  for (const auto& e : m.sim.toneEvents())
    if (e.at > stop && e.kind == SimPlatform::ToneEventKind::divisor && e.divisor != 18)
      ++notesAfter;
  EXPECT_LE(notesAfter, 1);
  ASSERT_FALSE(m.sim.toneEvents().empty());
  EXPECT_EQ(m.sim.toneEvents().back().kind, SimPlatform::ToneEventKind::close);
  EXPECT_LE(m.sim.now() - stop, 70 * ms);
  EXPECT_FALSE(m.sim.toneOutputOpen());
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(m.sim.rowText(r), std::string(80, ' '));
  EXPECT_EQ(m.sim.cursorPlace(), (CursorPlace{1, 1}));
}

TEST(DisplayCycle, StopDuringTheScatterEndsAtTheNextStep) {
  const TimeOfDay start{8, 0, 0, 0};
  const std::uint32_t symbolsDone = stateAfter(start, drawsOfSymbols);
  // A first run finds when the scatter begins: the first draw after the pause.
  Ns scatterStart = -1;
  {
    Machine probe(start);
    bool paused = false;
    probe.sim.setOnWait([&] { paused = paused || probe.state() == symbolsDone; });
    probe.sim.setOnDraw([&](int, int, std::uint8_t, std::uint8_t) {
      if (paused && scatterStart < 0) scatterStart = probe.sim.now();
    });
    probe.stopAt(cycleStart + 40 * sec);
    probe.run();
  }
  ASSERT_GT(scatterStart, 0);
  Machine m(start);
  m.stopAt(scatterStart + 3 * ms);
  EXPECT_EQ(m.run(), 0);
  // The stop came inside the scatter: more draws than the symbols, fewer than the cycle.
  RandomGenerator g;
  g.setGeneratorState(symbolsDone);
  int draws = drawsOfSymbols;
  while (g.generatorState() != m.state() && draws < drawsPerCycle) {
    g.nextRandom();
    ++draws;
  }
  EXPECT_GT(draws, drawsOfSymbols + 6);
  EXPECT_LT(draws, drawsPerCycle);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(m.sim.rowText(r), std::string(80, ' '));
}

// What the last scattered glyph of the first cycle is, for a given start time.
struct LastGlyph {
  int row, column, code;
  int nextForeground, nextBackground;  // the second banner's colours
  std::uint8_t glyphAttribute;
};

std::uint8_t attributeOf(int foreground, int background) {
  return static_cast<std::uint8_t>((foreground >= 16 ? 128 : 0) + 16 * background +
                                   foreground % 16);
}
LastGlyph lastGlyphOfFirstCycle(TimeOfDay start) {
  RandomGenerator g;
  g.seedRandom(static_cast<double>(Clock::secondsFor(start)));
  for (int i = 0; i < drawsOfSymbols; ++i) g.nextRandom();
  LastGlyph last{};
  for (int i = 0; i < 2000; ++i) {
    last.column = floorProduct(g.nextRandom(), 80) + 1;
    last.row = floorProduct(g.nextRandom(), 24) + 1;
    last.code = floorProduct(g.nextRandom(), 256);
    const int foreground = floorProduct(g.nextRandom(), 31);
    const int background = floorProduct(g.nextRandom(), 7);
    last.glyphAttribute = attributeOf(foreground, background);
    g.nextRandom();
  }
  last.nextForeground = floorProduct(g.nextRandom(), 31);
  last.nextBackground = floorProduct(g.nextRandom(), 7);
  return last;
}

TimeOfDay findStart(const std::function<bool(const LastGlyph&)>& wanted) {
  for (int t = 0; t < 8640000; t += 7) {
    const TimeOfDay start{t / 360000, t / 6000 % 60, t / 100 % 60, t % 100};
    if (wanted(lastGlyphOfFirstCycle(start))) return start;
  }
  ADD_FAILURE() << "no such start time";
  return {};
}

bool isControl(int code) {
  return code == 7 || code == 9 || code == 10 || code == 11 || code == 12 || code == 13 ||
         (code >= 28 && code <= 31);
}

// Runs the first cycle and returns the screen just before the second banner and just after it
// (when the second cycle's symbols have begun).
struct AroundBanner {
  std::vector<CellContent> before, after;
};
AroundBanner screensAroundSecondBanner(TimeOfDay start) {
  Machine m(start);
  const std::uint32_t cycleDone = stateAfter(start, drawsPerCycle);
  AroundBanner result;
  auto snapshot = [&] {
    std::vector<CellContent> cells;
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c) cells.push_back(m.sim.cell(r, c));
    return cells;
  };
  std::size_t toneEventsBefore = 0;
  m.sim.setOnWait([&] {
    if (m.state() != cycleDone) return;
    result.before = snapshot();
    toneEventsBefore = m.sim.toneEvents().size();
  });
  bool taken = false;
  // The second symbol of the second cycle: its first note has started the player again.
  m.sim.setOnDraw([&](int row, int column, std::uint8_t, std::uint8_t) {
    if (!taken && !result.before.empty() && row == 3 && column == 2 &&
        m.sim.toneEvents().size() > toneEventsBefore) {
      taken = true;
      result.after = snapshot();
      m.sim.scheduleKeyStroke(m.sim.now(), 68, 0, keyF10);
    }
  });
  m.stopAt(cycleStart + 80 * sec);
  m.run();
  return result;
}

CellContent at(const std::vector<CellContent>& cells, int row, int column) {
  return cells[static_cast<std::size_t>((row - 1) * 80 + column - 1)];
}

TEST(DisplayCycle, BannerAfterAScatterEndingWithCode12StartsAtHome) {
  const TimeOfDay start = findStart([](const LastGlyph& g) { return g.code == 12; });
  const LastGlyph last = lastGlyphOfFirstCycle(start);
  const AroundBanner s = screensAroundSecondBanner(start);
  ASSERT_FALSE(s.after.empty());
  const std::uint8_t cleared = last.glyphAttribute;  // code 12 clears in the glyph's colours
  const std::uint8_t bannerAttribute = attributeOf(last.nextForeground, last.nextBackground);
  for (int c = 1; c <= 80; ++c) {
    const CellContent cell = at(s.after, 1, c);
    if (c <= 29) {
      EXPECT_EQ(cell.glyph,
                static_cast<std::uint8_t>(Show::banner[static_cast<std::size_t>(c - 1)]));
      EXPECT_EQ(cell.attribute, bannerAttribute);
    } else {
      EXPECT_EQ(cell, (CellContent{32, cleared})) << c;
    }
  }
  for (int r = 2; r <= 25; ++r) {
    if (r >= 3 && r <= 8) continue;  // the symbol rows have begun
    EXPECT_EQ(at(s.after, r, 40), (CellContent{32, cleared})) << r;
  }
}

TEST(DisplayCycle, BannerAfterAScatterEndingOnRow24ScrollsThreeTimes) {
  const TimeOfDay start = findStart([](const LastGlyph& g) {
    return g.row == 24 && g.column > 51 && g.column < 80 && !isControl(g.code);
  });
  const LastGlyph last = lastGlyphOfFirstCycle(start);
  const AroundBanner s = screensAroundSecondBanner(start);
  ASSERT_FALSE(s.after.empty());
  const std::uint8_t bannerAttribute = attributeOf(last.nextForeground, last.nextBackground);
  // Three scrolls: old row r is now row r - 3 (rows 3-8 are then overwritten by the symbols).
  for (int r = 9; r <= 21; ++r)
    for (int c = 1; c <= 80; ++c)
      ASSERT_EQ(at(s.after, r, c), at(s.before, r + 3, c)) << r << "," << c;
  for (int c = 1; c <= 29; ++c)
    EXPECT_EQ(at(s.after, 22, c),
              (CellContent{static_cast<std::uint8_t>(Show::banner[static_cast<std::size_t>(c - 1)]),
                           bannerAttribute}));
  for (int r = 23; r <= 24; ++r) EXPECT_EQ(at(s.after, r, 1), (CellContent{32, bannerAttribute}));
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(at(s.after, 25, c), at(s.before, 25, c));
}

}  // namespace
}  // namespace quillmor
