#!/usr/bin/env bash
# Takes the README's picture of the window: the show at --scale 1 on an Xvfb of its own, at a
# pinned time of day, captured in the pause after the symbol rows, as a PNG.
source "$(dirname "$0")/lib-xvfb.sh"
binary="$(realpath "${1:-build/quillmor}")"
out="${2:-docs/window.png}"
start_xvfb
start_show "$binary" --window --scale 1 --time-of-day 10:20:30.40
press x
sleep 30.5  # the notice's two seconds and the symbol rows' 27.6: the pause after them
xwd -silent -name quillmor -out "$xvfb_dir/window.xwd"
python3 "$(dirname "$0")/xwd_to_png.py" "$xvfb_dir/window.xwd" "$out"
echo "wrote $out"
