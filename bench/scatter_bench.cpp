// The scatter: its cost per glyph on the simulated machine, and the bytes the terminal
// renderer writes for one scatter next to a naive writer's count (one cursor move, one colour
// change and one glyph per scattered glyph), in each colour tier, on a terminal that erases in
// the background colour and on one that does not.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "console/Console.hpp"
#include "console/Numbers.hpp"
#include "platform/Cp437.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "platform/sim/SimulatedParts.hpp"
#include "platform/terminal/TerminalRenderer.hpp"
#include "show/Show.hpp"

namespace quillmor {
namespace {

constexpr double glyphsPerScatter = 2000;

void scatterOnTheSim(benchmark::State& state) {
  SimPlatform::Options options;
  options.drawCostNs = 0;
  SimPlatform sim(options);
  Console console(sim);
  Show show(console);
  console.random.seedRandom(45296.78125);
  for (auto _ : state) show.scatter();
  state.counters["ns_per_glyph"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * glyphsPerScatter,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(scatterOnTheSim)->Unit(benchmark::kMicrosecond);

// The simulated machine with a terminal renderer as its display, flushed as the real terminal
// front end flushes: at most every 1/60 s of (virtual) time, and before every bell.
class RenderedMachine final : public CharacterDisplay {
 public:
  RenderedMachine(ColourEncoding colours, bool backColourErase)
      : renderer_([this](std::string_view bytes) { bytes_ += bytes.size(); },
                  TerminalRenderer::Options{colours, false, backColourErase}) {
    renderer_.setTerminalSize(25, 80);
  }
  std::uint64_t bytes() const { return bytes_; }
  void advance(std::int64_t ns) { now_ += ns; }
  void flush() { renderer_.flush(now_); }

  CellContent cellAt(int row, int column) const override { return renderer_.cellAt(row, column); }
  CursorPlace cursorAtStart() const override { return {1, 1}; }
  bool hasDirectBorder() const override { return true; }
  void drawCell(int row, int column, std::uint8_t glyph, std::uint8_t attribute) override {
    renderer_.drawCell(row, column, glyph, attribute);
    now_ += 50;  // about what a drawn cell costs the real machine
    if (renderer_.flushDue(now_)) renderer_.flush(now_);
  }
  void showBorder(int colour) override { renderer_.showBorder(colour); }
  void ringBell() override {
    renderer_.flush(now_);
    renderer_.ringBell();
    now_ += 200'000'000;
  }
  void hideCursor() override { renderer_.hideCursor(); }
  void showCursor(int row, int column) override { renderer_.showCursor(row, column); }

 private:
  TerminalRenderer renderer_;
  std::uint64_t bytes_ = 0;
  std::int64_t now_ = 0;
};

class RenderedPlatform final : public SimulatedParts {
 public:
  RenderedPlatform(ColourEncoding colours, bool backColourErase)
      : display_(colours, backColourErase) {}
  RenderedMachine& rendered() { return display_; }
  CharacterDisplay& display() override { return display_; }

 private:
  RenderedMachine display_;
};

// The bytes a naive writer sends for a glyph: a cursor move, both colours and the glyph.
std::size_t naiveBytes(int row, int column, std::uint8_t glyph, std::uint8_t attribute,
                       ColourEncoding tier) {
  // The 256-colour palette's entries nearest to the 16 text colours.
  constexpr int entries[16] = {16,  19, 34, 37, 124, 127, 130, 248,
                               240, 63, 83, 87, 203, 207, 227, 231};
  const std::string move = "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  std::string colours;
  switch (tier) {
    case ColourEncoding::ansi16:
      colours = "\x1b[" + std::to_string(30 + (attribute & 7)) + ";" +
                std::to_string(40 + ((attribute >> 4) & 7)) + "m";
      break;
    case ColourEncoding::palette256:
      colours = "\x1b[38;5;" + std::to_string(entries[attribute & 15]) + ";48;5;" +
                std::to_string(entries[(attribute >> 4) & 7]) + "m";
      break;
    case ColourEncoding::trueColour:
      colours = "\x1b[38;2;170;170;170;48;2;170;170;170m";
      break;
  }
  return move.size() + colours.size() + cp437ToUtf8(glyph).size;
}

void scatterBytes(benchmark::State& state) {
  const auto tier = static_cast<ColourEncoding>(state.range(0));
  const bool backColourErase = state.range(1) != 0;
  double rendered = 0, naive = 0, scatters = 0;
  for (auto _ : state) {
    RenderedPlatform platform(tier, backColourErase);
    Console console(platform);
    Show show(console);
    console.random.seedRandom(45296.78125 + scatters);
    console.textScreen.clearScreen();
    platform.rendered().flush();
    const std::uint64_t before = platform.rendered().bytes();
    // The naive count: every printable glyph the scatter places.
    RandomGenerator copy = console.random;
    for (int i = 0; i < 2000; ++i) {
      const int column = floorProduct(copy.nextRandom(), 80) + 1;
      const int row = floorProduct(copy.nextRandom(), 24) + 1;
      const int glyph = floorProduct(copy.nextRandom(), 256);
      const int foreground = floorProduct(copy.nextRandom(), 31);
      const int background = floorProduct(copy.nextRandom(), 7);
      copy.nextRandom();
      naive += static_cast<double>(
          naiveBytes(row, column, static_cast<std::uint8_t>(glyph),
                     static_cast<std::uint8_t>(16 * background + foreground % 16), tier));
    }
    show.scatter();
    platform.rendered().advance(20'000'000);
    platform.rendered().flush();
    rendered += static_cast<double>(platform.rendered().bytes() - before);
    ++scatters;
  }
  state.counters["rendered_bytes_per_scatter"] = rendered / scatters;
  state.counters["naive_bytes_per_scatter"] = naive / scatters;
}
// tier: 0 the 16 ANSI colours, 1 the 256-colour palette, 2 24-bit colour; erase: 1 on a
// terminal that erases in the background colour.
BENCHMARK(scatterBytes)
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->ArgNames({"tier", "erase"})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillmor

BENCHMARK_MAIN();
