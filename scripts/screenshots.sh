#!/usr/bin/env bash
# Makes the README's pictures again: the show in xterm under Xvfb (DejaVu Sans Mono, 24-bit
# colour, a terminal of 84 x 27 so the border shows on every side) at a fixed time of day, so
# every run shows the same show. Shots: the pause after the symbol rows and the pause after the
# scatter; then the same pause after the symbol rows in the show's own window at --scale 1.
# Blinking cells are caught in their shown phase (of a few frames, the fullest). Last, the same
# pause on the web page in headless Chromium at ?scale=1.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --screenshots
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build --target quillmor
binary="$PWD/build/quillmor"
out="$PWD/docs"
work="$(mktemp -d)"
display=":$((90 + RANDOM % 100))"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The show's time of day, and when (seconds after it starts, the introduction's key given at
# once) the two pauses hold still: 29.7-31.6 s after the symbol rows, 33.3-35.3 s after this
# time's scatter.
time_of_day="12:57:30.00"
symbols_at=30.2
scatter_at=33.9

Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do xdpyinfo -display "$display" > /dev/null 2>&1 && break; sleep 0.1; done

LANG=C.UTF-8 LC_ALL=C.UTF-8 COLORTERM=truecolor SDL_AUDIODRIVER=dummy \
  xterm -display "$display" -T quillmor -geometry 84x27+0+0 -fa 'DejaVu Sans Mono' -fs 14 \
  -tn xterm-256color -bg black -fg grey -b 0 -bw 0 -xrm 'XTerm*directColor: true' \
  -e sh -c "touch '$work/started'; printf x | '$binary' --mute --time-of-day $time_of_day" &
pids+=($!)
for _ in $(seq 1 100); do [ -e "$work/started" ] && break; sleep 0.05; done
[ -e "$work/started" ] || { echo "xterm did not start" >&2; exit 1; }
start=$(date +%s.%N)

# shoot NAME AT: four frames 0.1 s apart from AT seconds after the start; keeps the fullest.
# Each is the window's part of the whole screen, whose pixels xwdtopnm reads right also where a
# window's own visual has 32 bits.
shoot() {
  local name=$1 at=$2 geometry
  sleep "$(awk -v s="$start" -v a="$at" -v n="$(date +%s.%N)" 'BEGIN { d = s + a - n; print (d > 0 ? d : 0) }')"
  geometry="$(xwininfo -display "$display" -name quillmor | awk '
    /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF }
    END { print "-left " x " -top " y " -width " w " -height " h }')"
  for i in 1 2 3 4; do
    # shellcheck disable=SC2086  # the geometry is four options
    xwd -display "$display" -root -silent | xwdtopnm 2> /dev/null | pnmcut $geometry | pnmtopng > "$work/$name-$i.png"
    sleep 0.1
  done
  cp "$(ls -S "$work/$name"-*.png | head -1)" "$out/$name.png"
  echo "docs/$name.png"
}
shoot screenshot-symbols "$symbols_at"
shoot screenshot-scatter "$scatter_at"
kill "${pids[1]}" 2>/dev/null || true
wait "${pids[1]}" 2>/dev/null || true

# The window, alone on the display (it has the same title).
printf x | SDL_AUDIODRIVER=dummy DISPLAY="$display" "$binary" --window --scale 1 --mute \
  --time-of-day "$time_of_day" > /dev/null &
pids+=($!)
start=$(date +%s.%N)
shoot screenshot-window "$symbols_at"

# The web page: the same pause of the same show, caught when the canvas is the simulated
# machine's picture of it.
cmake --build build --target web_expected > /dev/null
bash scripts/build-web.sh > /dev/null
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error > /dev/null)
QUILLMOR_WEB_EXPECTED="$PWD/build/tests/web_expected" node tests/web/screenshot.mjs "$out/screenshot-web.png"
