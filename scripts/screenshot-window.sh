#!/usr/bin/env bash
# Takes the README's picture of the window: the show at --scale 1 on an Xvfb of its own, at a
# pinned time of day, captured in the pause after the symbol rows with the blinking glyphs shown,
# as a PNG.
source "$(dirname "$0")/lib-xvfb.sh"
binary="$(realpath "${1:-build/quillmor}")"
out="${2:-docs/window.png}"
start_xvfb
start_show "$binary" --window --scale 1 --time-of-day 10:20:30.40
press x
sleep 30.5  # the notice's two seconds and the symbol rows' 27.6: the pause after them
# Two captures a blink phase apart; the one with more detail (the larger PNG) has the blinking
# glyphs shown.
xwd -silent -name quillmor -out "$xvfb_dir/a.xwd"
sleep 0.27
xwd -silent -name quillmor -out "$xvfb_dir/b.xwd"
for phase in a b; do
  python3 "$(dirname "$0")/xwd_to_png.py" "$xvfb_dir/$phase.xwd" "$xvfb_dir/$phase.png"
done
if [ "$(stat -c %s "$xvfb_dir/a.png")" -ge "$(stat -c %s "$xvfb_dir/b.png")" ]; then
  cp "$xvfb_dir/a.png" "$out"
else
  cp "$xvfb_dir/b.png" "$out"
fi
echo "wrote $out"
