# With the time of day pinned, two runs show the same screen after the symbol rows; F10 during
# the symbol rows ends the run cleanly.
source "$(dirname "$0")/lib.sh"
preload="$(realpath "$2")"

# The screen during the pause after the symbol rows. Blinking cells show blank half the time,
# so three captures 0.3 s apart are merged: a cell shows its glyph in at least one of them.
merged_screen() {
  local a="$work/a" b="$work/b" c="$work/c"
  pane_text > "$a"; sleep 0.3; pane_text > "$b"; sleep 0.3; pane_text > "$c"
  python3 - "$a" "$b" "$c" <<'PY'
import sys
shots = [open(p, encoding="utf-8").read().split("\n")[:25] for p in sys.argv[1:]]
for rows in zip(*shots):
    rows = [r.ljust(80) for r in rows]
    print("".join(next((r[i] for r in rows if r[i] != " "), " ") for i in range(80)).rstrip())
PY
}

# Waits through the symbol rows and captures the screen in the pause that follows them.
screen_after_symbols() {
  start_pane 80 25 "PINNED_TIME_OF_DAY=10:20:30.40 LD_PRELOAD='$preload' $binary"
  wait_for 10 pane_has "lets her withstand it." || fail "no introduction"
  tmux_ send-keys -t e2e x
  sleep 29
  for _ in $(seq 1 12); do
    merged_screen > "$work/merged"
    local row8 rest
    row8="$(sed -n 8p "$work/merged")"
    rest="$(sed -n '9,24p' "$work/merged" | tr -d ' \n')"
    if [ "${#row8}" -eq 80 ] && [ -z "$rest" ]; then
      cat "$work/merged"
      tmux_ send-keys -t e2e F10
      expect_clean_end
      tmux_ kill-server
      return 0
    fi
  done
  fail "never saw the pause after the symbol rows"
}

screen_after_symbols > "$work/first"
screen_after_symbols > "$work/second"
diff "$work/first" "$work/second" >&2 || fail "two runs at the same pinned time differ"
[ "$(sed -n 1p "$work/first" | cut -c1-29)" = "Ready for Tolvane Reach Oxby!" ] || fail "no banner on row 1"
for row in 3 4 5 6 7 8; do
  [ "$(sed -n ${row}p "$work/first" | wc -m)" -eq 81 ] || fail "symbol row $row incomplete"
done

start_pane 80 25 "$binary"
wait_for 10 pane_has "lets her withstand it." || fail "no introduction"
tmux_ send-keys -t e2e x
sleep 6
running || fail "ended during the symbol rows"
# The pause key (Ctrl+S in a terminal without the kitty protocol) halts the symbol rows; F10
# during the pause does not end it; the next key ends the pause and F10 then stops the show.
tmux_ send-keys -t e2e C-s
sleep 0.3
merged_screen > "$work/paused1"
sleep 1
merged_screen > "$work/paused2"
cmp -s "$work/paused1" "$work/paused2" || fail "the show went on during the pause"
tmux_ send-keys -t e2e F10
sleep 0.5
running || fail "F10 ended a pause"
tmux_ send-keys -t e2e a
expect_clean_end
expect_blank_screen_cursor_home
tmux_ kill-server

start_pane 80 25 "$binary"
wait_for 10 pane_has "lets her withstand it." || fail "no introduction"
tmux_ send-keys -t e2e x
sleep 4
tmux_ send-keys -t e2e C-s
sleep 0.3
merged_screen > "$work/paused"
tmux_ send-keys -t e2e a
sleep 1.5
merged_screen > "$work/resumed"
cmp -s "$work/paused" "$work/resumed" && fail "the show did not resume"
tmux_ send-keys -t e2e F10
expect_clean_end
expect_blank_screen_cursor_home
echo "display cycle: ok"
