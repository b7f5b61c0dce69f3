// The bytes the terminal renderer writes for whole display cycles on an 80 x 25, 100 x 30 and
// 120 x 40 terminal, in each colour tier, on a terminal that erases in the background colour and
// on one that does not: the show run on the simulated machine from its start (time of day
// 12:34:56.00), its frames and blink flips falling as they would on the terminal. A cycle runs
// from the first symbol of one cycle to the first symbol of the next (the tone output opens
// there): the first cycle, which starts on a cleared screen, and the mean of the second and
// third, which start on what the scatter before left (its blinking glyphs among it). On a
// larger terminal the screen is centred in a border, which every symbol's note colours anew:
// what the border costs a note is the frame that changes it less the same frame on 80 x 25
// (the runs are alike to the nanosecond). With osc11 the terminal is one that answers what its
// default background is (OSC 11): the border is drawn in it, and a note sets it; what the
// border costs a note is then measured against the 80 x 25 run without, at every size. DUMP=FILE
// writes every write (its time, its length, its bytes) of the last run to FILE, and the
// cycles' starts to FILE.opens.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "console/ConsoleServices.hpp"
#include "platform/sim/SimulatedTerminal.hpp"
#include "platform/terminal/TerminalColours.hpp"
#include "show/Show.hpp"

namespace quillmor {
namespace {

constexpr std::int64_t second = SimPlatform::second;

struct Written {
  std::int64_t at;
  std::size_t bytes;
  int border;  // the border colour the write shows
};

struct CycleBytes {
  double first = 0;    // bytes of the first cycle
  double later = 0;    // bytes per later cycle
  double seconds = 0;  // the first cycle's length
  std::vector<Written> written;
  std::vector<std::int64_t> starts;  // of the cycles
};

struct Size {
  int rows, columns;
};
constexpr Size sizes[] = {{25, 80}, {30, 100}, {40, 120}};

CycleBytes runCycles(ColourEncoding tier, bool backColourErase, Size size = sizes[0],
                     bool borderInDefault = false, const char* dumpPath = nullptr) {
  std::vector<Written> written;
  FILE* dump = dumpPath ? fopen(dumpPath, "wb") : nullptr;
  SimulatedTerminal* terminal = nullptr;
  SimPlatform::Options machine;
  machine.startTime = TimeOfDay{12, 34, 56, 0};
  SimulatedTerminal platform(
      [&](std::string_view bytes) {
        written.push_back({terminal->now(), bytes.size(), terminal->renderer().border()});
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
  platform.renderer().setTerminalSize(size.rows, size.columns);
  // The palette as usual: the colours' values do not change the bytes.
  if (borderInDefault)
    platform.renderer().setBorderInDefaultBackground(TerminalColours().shownColours(tier));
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
    FILE* o = fopen((std::string(dumpPath) + ".opens").c_str(), "w");
    for (auto s : starts) fprintf(o, "%lld\n", (long long)s);
    fclose(o);
  }
  CycleBytes result;
  result.first = bytesOfCycle(0);
  result.later = (bytesOfCycle(1) + bytesOfCycle(2)) / 2;
  result.seconds = static_cast<double>(starts.at(1) - starts.at(0)) / second;
  result.written = std::move(written);
  result.starts = std::move(starts);
  return result;
}

// Bytes written at each moment.
std::map<std::int64_t, std::size_t> bytesByMoment(const std::vector<Written>& written) {
  std::map<std::int64_t, std::size_t> bytes;
  for (const Written& w : written) bytes[w.at] += w.bytes;
  return bytes;
}

struct BorderCost {
  double mean = 0, median = 0, least = 0, most = 0;
  int notes = 0;
};

// Over the first cycle: the writes that show a new border colour, less what the 80 x 25 run
// wrote at the same moment.
BorderCost borderCost(const CycleBytes& large, const CycleBytes& small) {
  const auto smallBytes = bytesByMoment(small.written);
  BorderCost cost;
  int border = -1;
  double sum = 0;
  std::vector<double> extras;
  for (const auto& [at, bytes] : bytesByMoment(large.written)) {
    int shown = border;
    for (const Written& w : large.written)
      if (w.at == at) shown = w.border;
    const bool changed = shown != border;
    border = shown;
    if (!changed || at < large.starts.at(0) || at >= large.starts.at(1)) continue;
    const auto same = smallBytes.find(at);
    const double extra =
        static_cast<double>(bytes) - (same == smallBytes.end() ? 0.0 : double(same->second));
    sum += extra;
    extras.push_back(extra);
    cost.least = cost.notes == 0 ? extra : std::min(cost.least, extra);
    cost.most = std::max(cost.most, extra);
    ++cost.notes;
  }
  cost.mean = cost.notes > 0 ? sum / cost.notes : 0;
  if (!extras.empty()) {
    const auto middle = extras.begin() + static_cast<std::ptrdiff_t>(extras.size() / 2);
    std::nth_element(extras.begin(), middle, extras.end());
    cost.median = *middle;
  }
  return cost;
}

void cycleBytes(benchmark::State& state) {
  const auto tier = static_cast<ColourEncoding>(state.range(0));
  const bool backColourErase = state.range(1) != 0;
  const Size size = sizes[state.range(2)];
  const bool borderInDefault = state.range(3) != 0;
  CycleBytes bytes;
  for (auto _ : state)
    bytes = runCycles(tier, backColourErase, size, borderInDefault, std::getenv("DUMP"));
  state.counters["kB_first_cycle"] = bytes.first / 1000;
  state.counters["kB_later_cycle"] = bytes.later / 1000;
  state.counters["cycle_s"] = bytes.seconds;
  if (state.range(2) == 0 && !borderInDefault) return;
  const BorderCost border = borderCost(bytes, runCycles(tier, backColourErase));
  state.counters["B_border_a_note"] = border.mean;
  state.counters["B_border_note_median"] = border.median;
  state.counters["B_border_note_least"] = border.least;
  state.counters["B_border_note_most"] = border.most;
  state.counters["border_changes"] = border.notes;
}
// tier: 0 the 16 ANSI colours, 1 the 256-colour palette, 2 24-bit colour; erase: 1 on a
// terminal that erases in the background colour; size: 0 80 x 25, 1 100 x 30, 2 120 x 40;
// osc11: 1 on a terminal that answers OSC 11.
BENCHMARK(cycleBytes)
    ->ArgsProduct({{0, 1, 2}, {1, 0}, {0, 1, 2}, {0, 1}})
    ->ArgNames({"tier", "erase", "size", "osc11"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillmor

BENCHMARK_MAIN();
