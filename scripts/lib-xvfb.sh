# Shared by the window scripts: an Xvfb of their own, the show in a window on it with its keys
# through a pipe. Source it; it sets DISPLAY and cleans up on exit.
set -euo pipefail
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
xvfb_dir="$(mktemp -d)"
xvfb_pid=""
show_pid=""
cleanup() {
  exec 4>&- 2>/dev/null || true
  [ -n "$show_pid" ] && kill "$show_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$xvfb_dir"
}
trap cleanup EXIT

# start_xvfb: a 1600 x 1200 screen in 24-bit colour on a display number Xvfb picks.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$xvfb_dir/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$xvfb_dir/display" ] && break
    sleep 0.05
  done
  [ -s "$xvfb_dir/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -1 "$xvfb_dir/display")"
}

# start_show BINARY ARGS...: the show in its window, standard input a pipe the script writes
# to with `press KEYS`, standard output /dev/null (so the text goes to the window).
start_show() {
  mkfifo "$xvfb_dir/keys"
  "$@" < "$xvfb_dir/keys" > /dev/null &
  show_pid=$!
  exec 4>"$xvfb_dir/keys"
  for _ in $(seq 100); do
    xwininfo -name quillmor >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "no window" >&2
  exit 1
}
press() { printf '%s' "$1" >&4; }
