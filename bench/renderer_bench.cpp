// What the terminal renderer writes and how long a flush takes: a repaint of a screen of
// random cells, and a scatter of random single-cell changes flushed every frame, against a
// naive writer that sends a cursor move, both colours and the glyph for every changed cell.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/Cp437.hpp"
#include "platform/terminal/TerminalRenderer.hpp"

namespace quillmor {
namespace {

struct Change {
  int row, column;
  std::uint8_t glyph, attribute;
};

// Random cells as the show's scatter makes them: rows 1-24, any code, foreground 0-15 on
// background 0-6. No blinking, so the bytes are those of the changes alone.
std::vector<Change> randomChanges(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<Change> changes(count);
  for (Change& c : changes) {
    c.row = static_cast<int>(random() % 24) + 1;
    c.column = static_cast<int>(random() % 80) + 1;
    c.glyph = static_cast<std::uint8_t>(random() % 256);
    c.attribute = static_cast<std::uint8_t>((random() % 7) << 4 | random() % 16);
  }
  return changes;
}

std::size_t digits(int n) {
  return n >= 10 ? 2 : 1;
}

// One cursor move, one colour change with both colours, and one glyph.
std::size_t naiveBytes(const Change& c, bool trueColour) {
  const std::size_t move = 4 + digits(c.row) + digits(c.column);  // CSI r;c H
  std::size_t colours = 8;                                        // CSI 3x;4x m
  if (trueColour) {
    // CSI 38;2;r;g;b;48;2;r;g;b m with the text palette's components (0, 85, 170 or 255).
    static constexpr std::array<std::uint32_t, 16> rgb = {
        0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
        0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    const auto componentDigits = [](std::uint32_t colour) {
      std::size_t n = 0;
      for (int shift : {16, 8, 0})
        n += ((colour >> shift) & 0xFF) == 0 ? 1 : ((colour >> shift) & 0xFF) < 100 ? 2 : 3;
      return n;
    };
    colours = 2 + 5 + componentDigits(rgb[c.attribute & 15]) + 3 + 5 +
              componentDigits(rgb[(c.attribute >> 4) & 7]) + 2 + 1;
  }
  return move + colours + cp437ToUtf8(c.glyph).size;
}

// A repaint of a whole screen of random cells, each flush drawing a screen other than the last.
void BM_RandomScreenFlush(benchmark::State& state) {
  const bool trueColour = state.range(0) != 0;
  std::array<std::vector<Change>, 2> full;
  for (std::size_t s = 0; s < 2; ++s) {
    std::mt19937 random(static_cast<std::uint32_t>(s + 1));
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        full[s].push_back({row, column, static_cast<std::uint8_t>(random() % 256),
                           static_cast<std::uint8_t>((random() % 7) << 4 | random() % 16)});
      }
    }
  }
  std::uint64_t bytes = 0;
  TerminalRenderer renderer([&](std::string_view b) { bytes += b.size(); },
                            {trueColour ? ColourEncoding::trueColour : ColourEncoding::ansi16});
  renderer.flush(0);
  std::int64_t now = 0;
  std::size_t which = 0;
  std::size_t naive = 0;
  bytes = 0;
  for (auto _ : state) {
    which ^= 1;
    for (const Change& c : full[which]) renderer.drawCell(c.row, c.column, c.glyph, c.attribute);
    now += TerminalRenderer::frameIntervalNs;
    renderer.flush(now);
  }
  for (const Change& c : full[0]) naive += naiveBytes(c, trueColour);
  state.counters["bytes_per_flush"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
  state.counters["naive_bytes_per_flush"] = static_cast<double>(naive);
  state.SetLabel(trueColour ? "true colour" : "ansi");
}
BENCHMARK(BM_RandomScreenFlush)->Arg(0)->Arg(1);

// Scatters of random single-cell changes, flushed every frame, range(1) changes between two
// flushes (2000: a whole scatter in one frame, as the show's unpaced scatter makes it); range(2)
// 1 on a terminal that erases in the background colour.
void BM_ScatterFlushes(benchmark::State& state) {
  const bool trueColour = state.range(0) != 0;
  const auto perFlush = static_cast<std::size_t>(state.range(1));
  const bool backColourErase = state.range(2) != 0;
  // A long stream, so that no flush sees the same changes as an earlier one.
  const std::vector<Change> scatter = randomChanges(2000 * 128, 42);

  std::uint64_t bytes = 0;
  TerminalRenderer renderer(
      [&](std::string_view b) { bytes += b.size(); },
      {trueColour ? ColourEncoding::trueColour : ColourEncoding::ansi16, false, backColourErase});
  renderer.flush(0);
  bytes = 0;
  std::int64_t now = 0;
  std::size_t next = 0;
  std::uint64_t flushes = 0;
  std::uint64_t changed = 0;
  std::uint64_t naive = 0;
  std::vector<int> touched(25 * 80, -1);  // the flush in which a cell last changed
  for (auto _ : state) {
    for (std::size_t i = 0; i < perFlush; ++i) {
      const Change& c = scatter[next];
      next = next + 1 == scatter.size() ? 0 : next + 1;
      const CellContent before = renderer.cellAt(c.row, c.column);
      renderer.drawCell(c.row, c.column, c.glyph, c.attribute);
      // The naive writer sends every cell that differs at the flush once.
      const int at = (c.row - 1) * 80 + c.column - 1;
      if (before != CellContent{c.glyph, c.attribute} &&
          touched[static_cast<std::size_t>(at)] != static_cast<int>(flushes)) {
        touched[static_cast<std::size_t>(at)] = static_cast<int>(flushes);
        naive += naiveBytes(c, trueColour);
        ++changed;
      }
    }
    now += TerminalRenderer::frameIntervalNs;
    renderer.flush(now);
    ++flushes;
  }
  const auto avg = [](double v) {
    return benchmark::Counter(v, benchmark::Counter::kAvgIterations);
  };
  state.counters["bytes_per_flush"] = avg(static_cast<double>(bytes));
  state.counters["naive_bytes_per_flush"] = avg(static_cast<double>(naive));
  state.counters["bytes_per_changed_cell"] =
      changed == 0 ? 0.0 : static_cast<double>(bytes) / static_cast<double>(changed);
  state.counters["naive_bytes_per_changed_cell"] =
      changed == 0 ? 0.0 : static_cast<double>(naive) / static_cast<double>(changed);
  state.SetLabel(trueColour ? "true colour" : "ansi");
}
BENCHMARK(BM_ScatterFlushes)->ArgsProduct({{0, 1}, {1, 16, 125, 2000}, {0, 1}});

// Blink flips of a screen as the show leaves it: every cell of rows 1-24 drawn with a random
// glyph in random colours, range(1) of them blinking (200 and 400: about what the scatter leaves,
// 960: about half, as the symbol rows draw them), each flush at the next phase. range(0) is the
// colour tier, range(2) 1 on a terminal that erases in the background colour. The time is a
// flip's, the bytes a flip's and a flipped cell's.
void BM_BlinkFlip(benchmark::State& state) {
  const auto tier = static_cast<ColourEncoding>(state.range(0));
  const auto blinking = static_cast<std::size_t>(state.range(1));
  const bool backColourErase = state.range(2) != 0;
  std::uint64_t bytes = 0;
  TerminalRenderer renderer([&](std::string_view b) { bytes += b.size(); },
                            {tier, false, backColourErase});
  std::mt19937 random(7);
  std::vector<int> cells(24 * 80);
  for (int at = 0; at < 24 * 80; ++at) cells[static_cast<std::size_t>(at)] = at;
  std::shuffle(cells.begin(), cells.end(), random);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // Glyphs that show (not 0, 32 or 255), a foreground other than the background.
    const auto glyph = static_cast<std::uint8_t>(1 + random() % 254);
    const auto background = static_cast<std::uint8_t>(random() % 7);
    auto foreground = static_cast<std::uint8_t>(random() % 15);
    if (foreground >= background) ++foreground;
    const std::uint8_t blink = i < blinking ? 0x80 : 0;
    renderer.drawCell(cells[i] / 80 + 1, cells[i] % 80 + 1, glyph == 32 ? 33 : glyph,
                      static_cast<std::uint8_t>(blink | background << 4 | foreground));
  }
  std::int64_t now = 0;
  renderer.flush(now);
  bytes = 0;
  for (auto _ : state) {
    now += TerminalRenderer::blinkPhaseNs;
    renderer.flush(now);
  }
  const double flips = static_cast<double>(state.iterations());
  state.counters["bytes_per_flip"] = static_cast<double>(bytes) / flips;
  state.counters["bytes_per_cell"] =
      static_cast<double>(bytes) / flips / static_cast<double>(blinking);
}
BENCHMARK(BM_BlinkFlip)
    ->ArgsProduct({{0, 1, 2}, {200, 400, 960}, {1}})
    ->ArgNames({"tier", "blinking", "erase"})
    ->Unit(benchmark::kMicrosecond);

// A flush with nothing to write: the cost of the idle frames.
void BM_IdleFlush(benchmark::State& state) {
  TerminalRenderer renderer([](std::string_view) {}, {ColourEncoding::ansi16});
  renderer.flush(0);
  std::int64_t now = 0;
  for (auto _ : state) {
    now += TerminalRenderer::frameIntervalNs;
    renderer.flush(now);
  }
}
BENCHMARK(BM_IdleFlush);

}  // namespace
}  // namespace quillmor

BENCHMARK_MAIN();
