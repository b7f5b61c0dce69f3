#!/usr/bin/env bash
# Builds in Release and runs every benchmark, then measures what the real binary costs in a
# terminal (per thread: processor time and wake-ups at the key wait and over a display cycle;
# start to first frame; peak memory) and prints every cost target next to the starting point's
# figure. QUILLMOR_BASELINE=path/to/quillmor measures another build the same way beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMOR_TESTS=OFF >/dev/null
cmake --build build-release -j "$(nproc)"
for bench in build-release/bench/*_bench; do
  printf '\n== %s ==\n' "$(basename "$bench")"
  "$bench" --benchmark_min_time=0.2
done
printf '\n== tone_tick_lateness ==\n'
build-release/bench/tone_tick_lateness 10
printf '\n== the running show ==\n'
baseline=()
[ -n "${QUILLMOR_BASELINE:-}" ] && baseline=(--baseline "$QUILLMOR_BASELINE")
python3 scripts/measure-cost.py build-release/quillmor --targets "${baseline[@]}"
