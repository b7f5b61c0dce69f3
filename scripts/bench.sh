#!/usr/bin/env bash
# Builds in Release and runs every benchmark, then measures the real binary's processor time
# over one whole display cycle in a terminal and while the symbol rows play in a window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMOR_TESTS=OFF >/dev/null
cmake --build build-release -j "$(nproc)"
for bench in build-release/bench/*_bench; do
  printf '\n== %s ==\n' "$(basename "$bench")"
  "$bench" --benchmark_min_time=0.2
done
printf '\n== processor time over one display cycle ==\n'
scripts/measure-cpu.sh build-release/quillmor
printf '\n== processor time while the symbol rows play in the window ==\n'
scripts/measure-window-cpu.sh build-release/quillmor
