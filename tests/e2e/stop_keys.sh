# F10 with and without Shift, Ctrl and Alt ends the run cleanly during the introduction's wait;
# Ctrl+C ends the wait but not the run; SIGTERM leaves the terminal as it was found.
source "$(dirname "$0")/lib.sh"

for key in F10 S-F10 C-F10 M-F10; do
  start_pane 80 25 "$binary"
  wait_for 10 pane_has "lets her withstand it." || fail "no introduction"
  tmux_ send-keys -t e2e "$key"
  expect_clean_end
  expect_blank_screen_cursor_home
  tmux_ kill-server
done

start_pane 80 25 "$binary"
wait_for 10 pane_has "lets her withstand it." || fail "no introduction"
tmux_ send-keys -t e2e C-c
wait_for 5 pane_has "Press F10 any time to stop program." || fail "Ctrl+C did not end the wait"
sleep 0.5
running || fail "Ctrl+C ended the run"
tmux_ send-keys -t e2e F10
expect_clean_end
tmux_ kill-server

start_pane 80 25 "$binary"
wait_for 10 pane_has "lets her withstand it." || fail "no introduction"
pkill -TERM -f "^$binary\$" || fail "no process to signal"
wait_for 10 ended || fail "SIGTERM did not end the run"
[ "$(status)" = 143 ] || fail "status $(status) after SIGTERM"
cmp -s "$work/stty.before" "$work/stty.after" || fail "terminal modes changed after SIGTERM"
[ "$(cursor | cut -d, -f3)" = 1 ] || fail "cursor hidden after SIGTERM"
echo "stop keys: ok"
