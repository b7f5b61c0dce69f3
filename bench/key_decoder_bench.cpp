// The cost of decoding what a terminal sends for its keys, per key report (a stroke, a press
// or a release): typed text, cursor keys with modifiers, and kitty's press and release of F10.
#include <benchmark/benchmark.h>

#include <string_view>

#include "platform/terminal/KeyDecoder.hpp"

namespace quillmor {
namespace {

// Bytes a terminal sent, and how many key reports they hold.
struct Input {
  bool kitty;
  std::string_view bytes;
  int reports;
};

void decode(benchmark::State& state, const Input& input) {
  KeyDecoder decoder;
  decoder.setKittyMode(input.kitty);
  long events = 0;
  const KeyDecoder::Emit emit = [&events](const KeyEvent& e) { events += e.code; };
  for (auto _ : state) {
    decoder.feed(input.bytes, emit);
    benchmark::DoNotOptimize(events);
  }
  state.counters["per_key"] = benchmark::Counter(
      static_cast<double>(input.reports),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Letters and a space, then Ctrl+Left, Shift+Up, Down, Alt+x and Enter.
constexpr Input legacyMix{false, "hello world\x1B[1;5D\x1B[1;2A\x1B[B\x1Bx\r", 16};
// F10 pressed and released; Shift pressed, a pressed and released, Shift released; Ctrl+Left
// pressed and Left released.
constexpr Input kittyMix{true,
                         "\x1B[21~\x1B[21;1:3~\x1B[57441;2u\x1B[97;2u\x1B[97;2:3u\x1B[57441;1:3u"
                         "\x1B[1;5D\x1B[1;1:3D",
                         8};

void BM_DecodeLegacyMix(benchmark::State& state) {
  decode(state, legacyMix);
}
BENCHMARK(BM_DecodeLegacyMix);

void BM_DecodeKittyMix(benchmark::State& state) {
  decode(state, kittyMix);
}
BENCHMARK(BM_DecodeKittyMix);

}  // namespace
}  // namespace quillmor

BENCHMARK_MAIN();
