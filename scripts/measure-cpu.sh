#!/usr/bin/env bash
# Runs the show in an 80 x 25 tmux pane and prints its processor time over one whole display
# cycle (from the cycle's first banner to the next one) as a share of one core, and the bytes
# it wrote to the terminal in that time.
set -euo pipefail
binary="$(realpath "${1:-build/quillmor}")"
cycle_seconds="${2:-34}"
export LANG=C.UTF-8 SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
socket="quillmor-measure-$$"
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
trap 'tmux_ kill-server 2>/dev/null || true' EXIT
tmux_ new-session -d -s m -x 80 -y 25 "$binary"
tmux_ set-option -g status off >/dev/null
pid="$(tmux_ display-message -p -t m '#{pane_pid}')"
sleep 1
tmux_ send-keys -t m x
sleep 2.2  # the notice's pause: the cycle starts
ticks="$(getconf CLK_TCK)"
cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
written() { awk '/^wchar/ {print $2}' "/proc/$pid/io"; }
cpu0="$(cpu)"; bytes0="$(written)"; t0="$(date +%s.%N)"
sleep "$cycle_seconds"
cpu1="$(cpu)"; bytes1="$(written)"; t1="$(date +%s.%N)"
tmux_ send-keys -t m F10
awk -v c0="$cpu0" -v c1="$cpu1" -v t0="$t0" -v t1="$t1" -v hz="$ticks" -v b0="$bytes0" -v b1="$bytes1" 'BEGIN {
  wall = t1 - t0; cpu = (c1 - c0) / hz;
  printf "wall %.1f s, processor %.2f s, %.2f %% of one core, %d bytes to the terminal\n", wall, cpu, 100 * cpu / wall, b1 - b0
}'
