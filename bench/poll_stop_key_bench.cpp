// The cost of the poll that begins every step of the show, when nothing was noted, next to a
// plain acquire load (the floor: the poll reads its flag before it clears it) and a bare atomic
// exchange; and the hook's cost for a key it passes on.
#include <benchmark/benchmark.h>

#include <atomic>

#include "console/EndActions.hpp"
#include "console/StopKeyTrap.hpp"
#include "platform/sim/SimPlatform.hpp"

namespace quillmor {
namespace {

void BM_PollStopKeyNothingNoted(benchmark::State& state) {
  SimPlatform sim;
  EndActions endActions;
  StopKeyTrap trap(sim, endActions);
  trap.resetKeyTraps();
  trap.switchKeyTrap(10, TrapMode::on);
  trap.setKeyHandler(10, [] {});
  for (auto _ : state) {
    trap.pollStopKey();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PollStopKeyNothingNoted);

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
  SimPlatform sim;
  EndActions endActions;
  StopKeyTrap trap(sim, endActions);
  trap.resetKeyTraps();
  trap.switchKeyTrap(10, TrapMode::on);
  std::uint8_t code = 30;  // a letter: compared with the trapped keys and passed on
  for (auto _ : state) {
    benchmark::DoNotOptimize(code);
    bool consumed = trap.keyboardHook(code, 0);
    benchmark::DoNotOptimize(consumed);
  }
}
BENCHMARK(BM_KeyboardHookPassesOn);

}  // namespace
}  // namespace quillmor

BENCHMARK_MAIN();
