// The tone player's hot paths: one tone tick, and one playNotes of a show note without its
// wait.
#include <benchmark/benchmark.h>

#include <string>

#include "console/StopKeyTrap.hpp"
#include "console/TonePlayer.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "platform/sim/SimulatedParts.hpp"

namespace quillmor {
namespace {

// An output that does nothing, so only the player is measured.
class NullToneOutput final : public ToneOutput {
 public:
  void setTickSink(ToneTickSink*) override {}
  void openToneOutput() override {}
  void setToneDivisor(std::uint16_t divisor) override { benchmark::DoNotOptimize(divisor); }
  void closeToneOutput() override {}
};

class BenchPlatform final : public SimulatedParts {
 public:
  ToneOutput& toneOutput() override { return output_; }
  void sleepUntilDue() override {}

 private:
  NullToneOutput output_;
};

struct Machine {
  BenchPlatform platform;
  EndActions endActions;
  StopKeyTrap keys{platform, endActions};
  TonePlayer player{platform, endActions, keys};
};

// Ticks over a queue that is refilled whenever the player has stopped. Argument 0: one long
// rest, so nearly every tick only counts down; 1: a full queue of 7-tick notes, so every
// seventh tick takes an entry.
void onToneTick(benchmark::State& state) {
  Machine m;
  const bool shortNotes = state.range(0) == 1;
  m.player.playNotes(shortNotes ? "MB ML L64 T255" : "MB T32 L1");
  const std::string refill = shortNotes ? std::string(38, 'C') : std::string("P1");
  for (auto _ : state) {
    if (!m.player.isPlaying()) {
      state.PauseTiming();
      m.player.playNotes(refill);
      state.ResumeTiming();
    }
    m.player.onToneTick();
  }
}
BENCHMARK(onToneTick)->Arg(0)->Arg(1);

// A show note in background mode; the queue (19 such notes) is emptied out of the timing.
void playNotesWithoutWait(benchmark::State& state) {
  Machine m;
  m.player.playNotes("MB");
  int queued = 0;
  for (auto _ : state) {
    if (queued == 19) {
      state.PauseTiming();
      m.player.stopTones();
      queued = 0;
      state.ResumeTiming();
    }
    m.player.playNotes("N42 L16 T255");
    ++queued;
  }
}
BENCHMARK(playNotesWithoutWait);

}  // namespace
}  // namespace quillmor

BENCHMARK_MAIN();
