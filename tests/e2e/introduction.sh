# The introduction exactly, a key ends the wait, the notice, F10 ends the run cleanly.
source "$(dirname "$0")/lib.sh"

expected="$work/expected"
introduction_text > "$expected"
for _ in $(seq 13 25); do echo >> "$expected"; done

for size in "80 25" "120 40"; do
  read -r columns rows <<< "$size"
  # The screen's first row and column in the pane: centred in a larger one.
  top=$(((rows - 25) / 2 + 1)) left=$(((columns - 80) / 2 + 1))
  start_pane $size "$binary"
  wait_for 10 pane_has "lets her withstand it." || fail "no introduction ($size)"
  pane_text | sed -n "$top,$((top + 24))p" | cut -c$left-$((left + 79)) | sed 's/ *$//' > "$work/shown"
  diff "$expected" "$work/shown" >&2 || fail "introduction differs ($size)"
  # Light grey on black, not blinking, and the cursor hidden while it runs.
  tmux_ capture-pane -p -e -t e2e | grep -m1 'Vorla' | grep -qE $'\e\\[(0;)?(37|38;5;248|38;2;170;170;170)' \
    || fail "introduction not in light grey ($size)"
  [ "$(cursor | cut -d, -f3)" = 0 ] || fail "cursor visible while running ($size)"

  tmux_ send-keys -t e2e x
  wait_for 5 pane_has "Press F10 any time to stop program." || fail "no notice ($size)"
  [ "$(pane_row $top | cut -c$left- | sed 's/ *$//')" = "Press F10 any time to stop program." ] || fail "notice not on row 1"
  [ -z "$(pane_text | sed "${top}d" | tr -d ' \n')" ] || fail "notice screen not otherwise blank"
  running || fail "ended at the notice"

  tmux_ send-keys -t e2e F10
  expect_clean_end
  expect_blank_screen_cursor_home
  tmux_ kill-server
done
echo "introduction: ok"
