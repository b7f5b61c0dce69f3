/*
 * Times one random draw, the scaling of a value to a whole number, and the two together, so the
 * cost of each part can be compared.
 */
#include <benchmark/benchmark.h>

#include "console/Numbers.hpp"
#include "console/RandomGenerator.hpp"

namespace quillmor {
namespace {

void BM_NextRandom(benchmark::State& state) {
  RandomGenerator random;
  for (auto _ : state) benchmark::DoNotOptimize(random.nextRandom(1.0f));
}
BENCHMARK(BM_NextRandom);

// The scatter's draw pattern: a value times a whole number, rounded down.
void BM_FloorProduct(benchmark::State& state) {
  RandomGenerator random;
  float value = random.nextRandom();
  for (auto _ : state) {
    // Makes the compiler treat value as changed on each pass; otherwise it could compute the
    // product once, outside the loop.
    benchmark::DoNotOptimize(value);
    benchmark::DoNotOptimize(floorProduct(value, 256));
  }
}
BENCHMARK(BM_FloorProduct);

void BM_RandomInteger(benchmark::State& state) {
  RandomGenerator random;
  // The generator moves on with each pass, so the time includes the draw.
  for (auto _ : state) benchmark::DoNotOptimize(floorProduct(random.nextRandom(), 80) + 1);
}
BENCHMARK(BM_RandomInteger);

}  // namespace
}  // namespace quillmor

BENCHMARK_MAIN();
