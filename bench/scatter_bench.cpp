// The scatter: its cost per glyph on the simulated machine, and the bytes the terminal
// renderer writes for one scatter next to a naive writer's count (one cursor move, one colour
// change and one glyph per scattered glyph), in each colour tier, on a terminal that erases in
// the background colour and on one that does not.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "console/ConsoleServices.hpp"
#include "console/Numbers.hpp"
#include "platform/Cp437.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "platform/sim/SimulatedTerminal.hpp"
#include "platform/terminal/TerminalRenderer.hpp"
#include "show/Show.hpp"

namespace quillmor {
namespace {

constexpr double glyphsPerScatter = 2000;

void scatterOnTheSim(benchmark::State& state) {
  SimPlatform::Options options;
  options.drawCostNs = 0;
  SimPlatform sim(options);
  ConsoleServices services(sim);
  Show show(services);
  services.random.seedRandom(45296.78125);
  for (auto _ : state) show.scatter();
  state.counters["ns_per_glyph"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * glyphsPerScatter,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(scatterOnTheSim)->Unit(benchmark::kMicrosecond);

// The simulated machine drawing through the renderer, which counts the bytes it writes.
class RenderedPlatform {
 public:
  RenderedPlatform(ColourEncoding colours, bool backColourErase)
      : terminal_([this](std::string_view bytes) { bytes_ += bytes.size(); },
                  // A terminal that knows synchronized output: the figures count its marks.
                  TerminalRenderer::Options{colours, false, backColourErase, true}) {}
  SimulatedTerminal& terminal() { return terminal_; }
  std::uint64_t bytes() const { return bytes_; }

 private:
  std::uint64_t bytes_ = 0;
  SimulatedTerminal terminal_;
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
    ConsoleServices services(platform.terminal());
    Show show(services);
    services.random.seedRandom(45296.78125 + scatters);
    services.textScreen.clearScreen();
    platform.terminal().flush();
    const std::uint64_t before = platform.bytes();
    // The naive count: every printable glyph the scatter places.
    RandomGenerator copy = services.random;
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
    platform.terminal().advance(20'000'000);
    platform.terminal().flush();
    rendered += static_cast<double>(platform.bytes() - before);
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
