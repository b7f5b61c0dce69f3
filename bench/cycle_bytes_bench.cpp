// The bytes the terminal renderer writes for whole display cycles on an 80 x 25 terminal, in
// each colour tier, on a terminal that erases in the background colour and on one that does
// not: the show run on the simulated machine from its start (time of day 12:34:56.00), its
// frames and blink flips falling as they would on the terminal. A cycle runs from the first
// symbol of one cycle to the first symbol of the next (the tone output opens there): the first
// cycle, which starts on a cleared screen, and the mean of the second and third, which start
// on what the scatter before left (its blinking glyphs among it).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/ConsoleServices.hpp"
#include "platform/sim/SimulatedTerminal.hpp"
#include "show/Show.hpp"

namespace quillmor {
namespace {

constexpr std::int64_t second = SimPlatform::second;

struct Written {
  std::int64_t at;
  std::size_t bytes;
};

struct CycleBytes {
  double first = 0;    // bytes of the first cycle
  double later = 0;    // bytes per later cycle
  double seconds = 0;  // the first cycle's length
};

CycleBytes runCycles(ColourEncoding tier, bool backColourErase) {
  std::vector<Written> written;
  FILE* dump = getenv("DUMP") ? fopen(getenv("DUMP"), "wb") : nullptr;
  SimulatedTerminal* terminal = nullptr;
  SimPlatform::Options machine;
  machine.startTime = TimeOfDay{12, 34, 56, 0};
  SimulatedTerminal platform(
      [&](std::string_view bytes) {
        written.push_back({terminal->now(), bytes.size()});
        if (dump) {
          std::int64_t t = terminal->now();
          const auto n = static_cast<std::uint32_t>(bytes.size());
          fwrite(&t, 8, 1, dump);
          fwrite(&n, 4, 1, dump);
          fwrite(bytes.data(), 1, n, dump);
        }
      },
      TerminalRenderer::Options{tier, false, backColourErase}, true, machine);
  terminal = &platform;
  ConsoleServices services(platform);
  Show show(services);
  platform.sim().scheduleKeyStroke(100'000'000, 45, 0, PendingKey{'x', 45});
  // Stopped in the fourth cycle.
  platform.sim().scheduleKeyStroke(4 * 33 * second, 68, 0, PendingKey{0, 68});
  try {
    show.run();
  } catch (const ProgramEnded&) {
  }
  std::vector<std::int64_t> starts;
  for (const SimPlatform::ToneEvent& event : platform.sim().toneEvents())
    if (event.kind == SimPlatform::ToneEventKind::open) starts.push_back(event.at);
  const auto bytesOfCycle = [&](std::size_t cycle) {
    double sum = 0;
    for (const Written& w : written)
      if (w.at >= starts.at(cycle) && w.at < starts.at(cycle + 1))
        sum += static_cast<double>(w.bytes);
    return sum;
  };
  if (dump) {
    fclose(dump);
    FILE* o = fopen((std::string(getenv("DUMP")) + ".opens").c_str(), "w");
    for (auto s : starts) fprintf(o, "%lld\n", (long long)s);
    fclose(o);
  }
  CycleBytes result;
  result.first = bytesOfCycle(0);
  result.later = (bytesOfCycle(1) + bytesOfCycle(2)) / 2;
  result.seconds = static_cast<double>(starts.at(1) - starts.at(0)) / second;
  return result;
}

void cycleBytes(benchmark::State& state) {
  const auto tier = static_cast<ColourEncoding>(state.range(0));
  const bool backColourErase = state.range(1) != 0;
  CycleBytes bytes;
  for (auto _ : state) bytes = runCycles(tier, backColourErase);
  state.counters["kB_first_cycle"] = bytes.first / 1000;
  state.counters["kB_later_cycle"] = bytes.later / 1000;
  state.counters["cycle_s"] = bytes.seconds;
}
// tier: 0 the 16 ANSI colours, 1 the 256-colour palette, 2 24-bit colour; erase: 1 on a
// terminal that erases in the background colour.
BENCHMARK(cycleBytes)
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->ArgNames({"tier", "erase"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillmor

BENCHMARK_MAIN();
