#!/usr/bin/env bash
# Builds in Release and runs every benchmark, then measures what the real binary costs in a
# terminal (per thread: processor time and wake-ups at the key wait and over a display cycle;
# start to first frame; peak memory) and prints every cost target next to the starting point's
# figure, and its processor time while the symbol rows play in a window; the bytes of whole
# display cycles in every colour tier beside the figures before; the show behind a slow link
# (scripts/measure-slow-link.py: over ssh to a throwaway sshd through a throttle at 8 and 2 kB/s,
# and on a local terminal read at 8, 4, 2 and 1 kB/s or stalled for 20 s, at 80 x 25, 100 x 30 and
# 120 x 40): the picture's lag, F10 to the terminal given back, the bytes of a cycle. That part
# takes about 25 minutes; `bench.sh --slow-link [its options]` runs only it.
# QUILLMOR_BASELINE=path/to/quillmor measures another build the same way beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMOR_TESTS=OFF >/dev/null
cmake --build build-release -j "$(nproc)"
slow_link() {
  printf '\n== behind a slow link: the lag, F10 to the terminal given back, the bytes ==\n'
  python3 scripts/measure-slow-link.py build-release/quillmor "$@"
}
if [ "${1:-}" = --slow-link ]; then
  shift
  slow_link "$@"
  exit 0
fi
for bench in build-release/bench/*_bench; do
  printf '\n== %s ==\n' "$(basename "$bench")"
  "$bench" --benchmark_min_time=0.2
done
printf '\n== tone_tick_lateness ==\n'
build-release/bench/tone_tick_lateness 10
printf '\n== the bytes of one display cycle, 80 x 25 (cycle_bytes_bench above) ==\n'
cat <<'EOF'
targets, first cycle: 24-bit <= 200 KB, 256 colours <= 150 KB, 16 colours <= 90 KB
before (main at 2c30faf, the same benchmark), with back colour erase / without:
  first cycle  16 colours 168.3 / 177.8 KB, 256 colours 314.5 / 331.6 KB, 24-bit 465.4 / 489.6 KB
  later cycles 16 colours 244.9 / 249.3 KB, 256 colours 453.6 / 459.8 KB, 24-bit 662.3 / 670.2 KB
EOF
slow_link
printf '\n== the running show ==\n'
baseline=()
[ -n "${QUILLMOR_BASELINE:-}" ] && baseline=(--baseline "$QUILLMOR_BASELINE")
python3 scripts/measure-cost.py build-release/quillmor --targets "${baseline[@]}"
printf '\n== processor time while the symbol rows play in the window ==\n'
scripts/measure-window-cpu.sh build-release/quillmor
