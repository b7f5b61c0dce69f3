#!/usr/bin/env bash
# Runs the show in a window at --scale 2 on an Xvfb of its own and prints its processor time
# while the symbol rows play, as a share of one core.
source "$(dirname "$0")/lib-xvfb.sh"
binary="$(realpath "${1:-build/quillmor}")"
seconds="${2:-20}"
start_xvfb
start_show "$binary" --window --scale 2 --time-of-day 10:20:30.40
press x
sleep 3  # the notice's two seconds and the first note: the symbol rows are under way
ticks="$(getconf CLK_TCK)"
cpu() { awk '{print $14 + $15}' "/proc/$show_pid/stat"; }
cpu0="$(cpu)"; t0="$(date +%s.%N)"
sleep "$seconds"
cpu1="$(cpu)"; t1="$(date +%s.%N)"
awk -v c0="$cpu0" -v c1="$cpu1" -v t0="$t0" -v t1="$t1" -v hz="$ticks" 'BEGIN {
  wall = t1 - t0; cpu = (c1 - c0) / hz;
  printf "symbol rows in the window at --scale 2: wall %.1f s, processor %.2f s, %.2f %% of one core\n", wall, cpu, 100 * cpu / wall
}'
