// The cost of the poll that begins every step of the show, and of the keyboard service that
// runs on every pass of a wait, when nothing was noted, next to a plain acquire load (the
// floor: both read their flag before they clear it) and a bare atomic exchange; and the hook's
// cost for a key it passes on.
#include <benchmark/benchmark.h>

#include <atomic>

#include "console/EndActions.hpp"
#include "console/StopKeyTrap.hpp"
#include "platform/sim/SimPlatform.hpp"

namespace quillmor {
namespace {

// The show's F10 trap: on, with a handler.
struct F10Trap {
  SimPlatform sim;
  EndActions endActions;
  StopKeyTrap trap{sim, endActions};
  F10Trap() {
    trap.resetKeyTraps();
    trap.switchKeyTrap(10, TrapMode::on);
    trap.setKeyHandler(10, [] {});
  }
};

void BM_PollStopKeyNothingNoted(benchmark::State& state) {
  F10Trap f;
  for (auto _ : state) {
    f.trap.pollStopKey();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PollStopKeyNothingNoted);

void BM_KeyboardServiceNothingNoted(benchmark::State& state) {
  F10Trap f;
  for (auto _ : state) {
    f.trap.keyboardService();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_KeyboardServiceNothingNoted);

void BM_PlainAcquireLoad(benchmark::State& state) {
  std::atomic<bool> flag{false};
  for (auto _ : state) {
    bool was = flag.load(std::memory_order_acquire);
    benchmark::DoNotOptimize(was);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainAcquireLoad);

void BM_BareAtomicExchange(benchmark::State& state) {
  std::atomic<bool> flag{false};
  for (auto _ : state) {
    bool was = flag.exchange(false, std::memory_order_acq_rel);
    benchmark::DoNotOptimize(was);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BareAtomicExchange);

void BM_KeyboardHookPassesOn(benchmark::State& state) {
  F10Trap f;
  std::uint8_t code = 30;  // a letter: compared with the trapped keys and passed on
  for (auto _ : state) {
    benchmark::DoNotOptimize(code);
    bool consumed = f.trap.keyboardHook(code, 0);
    benchmark::DoNotOptimize(consumed);
  }
}
BENCHMARK(BM_KeyboardHookPassesOn);

}  // namespace
}  // namespace quillmor

BENCHMARK_MAIN();
