# The terminal as the user finds it afterwards and while the show runs: the earlier screen and
# scrollback back after F10 and SIGTERM; the screen centred in a larger pane; what a small pane
# cut; TERM=dumb refused untouched; the colour tier chosen in tmux and inside GNU screen.
source "$(dirname "$0")/lib.sh"

# Earlier text in colours, more than a pane holds, so some of it is in the scrollback.
for i in $(seq 1 40); do printf 'line %02d \e[3%dmin colour %d\e[0m and after\n' "$i" $((i % 8)) $((i % 8)); done > "$work/earlier"
full_capture() { tmux_ capture-pane -p -e -S - -t e2e; }
pane_state() { tmux_ display-message -p -t e2e '#{history_size} #{cursor_x},#{cursor_y} #{cursor_flag} #{alternate_on}'; }

for size in "80 25" "100 31"; do
  start_pane $size "cat '$work/earlier'; until [ -e '$work/go' ]; do sleep 0.05; done; $binary"
  wait_for 10 pane_has "line 40" || fail "no earlier text ($size)"
  sleep 0.2
  full_capture > "$work/before"
  state_before="$(pane_state)"
  touch "$work/go"
  wait_for 10 pane_has "lets her withstand it." || fail "no introduction ($size)"
  if [ "$size" = "100 31" ]; then
    # Centred: the introduction on rows 4-28 from column 11, the border around it.
    [ -z "$(pane_text | sed -n '1,3p;29,31p' | tr -d ' \n')" ] || fail "text above or below the screen"
    [ "$(pane_row 4 | cut -c11-)" = "Vorla K. Dunmiste sure tastes good marinated!" ] || fail "introduction not at row 4, column 11"
    [ "$(pane_row 6 | cut -c1-10 | tr -d ' ')" = "" ] || fail "text left of the screen"
    [ "$(pane_row 15 | cut -c11-90 | sed 's/ *$//')" = "lets her withstand it." ] || fail "introduction's last line not at row 15"
  fi
  tmux_ send-keys -t e2e F10
  expect_clean_end
  full_capture > "$work/after"
  diff "$work/before" "$work/after" >&2 || fail "the earlier screen or scrollback differs after F10 ($size)"
  [ "$(pane_state)" = "$state_before" ] || fail "pane state $(pane_state), before $state_before ($size)"
  rm -f "$work/go"
  tmux_ kill-server
done

# SIGTERM from outside gives the same end state.
start_pane 100 31 "cat '$work/earlier'; until [ -e '$work/go' ]; do sleep 0.05; done; $binary"
wait_for 10 pane_has "line 40" || fail "no earlier text (SIGTERM)"
sleep 0.2
full_capture > "$work/before"
touch "$work/go"
wait_for 10 pane_has "lets her withstand it." || fail "no introduction (SIGTERM)"
pid="$(pgrep -P "$(tmux_ display-message -p -t e2e '#{pane_pid}')" -x quillmor)" || fail "no process"
kill -TERM "$pid"
wait_for 10 ended || fail "SIGTERM did not end the run"
[ "$(status)" = 143 ] || fail "status $(status) after SIGTERM"
# The shell itself reports the signal on the line after.
full_capture | sed '41{/^Terminated$/d}' > "$work/after"
diff "$work/before" "$work/after" >&2 || fail "the earlier screen or scrollback differs after SIGTERM"
rm -f "$work/go"
tmux_ kill-server

# tmux's status line leaves 24 rows: after the run, one line says so and how to get the row.
start_pane 80 24 "$binary 2> '$work/err'"
wait_for 10 pane_has "lets her withstand it." || fail "no introduction in 80 x 24"
tmux_ send-keys -t e2e F10
expect_clean_end
expected="quillmor: the terminal had only 24 rows, so row 25 of the 80 x 25 screen could not be shown; use a terminal of at least 80 columns and 25 rows, or in tmux turn the status line off: tmux set status off"
[ "$(cat "$work/err")" = "$expected" ] || fail "cut notice: $(cat "$work/err")"
tmux_ kill-server

# TERM=dumb: refused at once, nothing written to the terminal.
start_pane 80 25 "TERM=dumb $binary 2> '$work/err'"
wait_for 10 ended || fail "TERM=dumb did not end"
[ "$(status)" = 1 ] || fail "TERM=dumb: status $(status)"
[ "$(wc -l < "$work/err")" = 1 ] && grep -q -- "--window" "$work/err" || fail "TERM=dumb message: $(cat "$work/err")"
[ -z "$(pane_text | tr -d ' \n')" ] || fail "TERM=dumb wrote to the terminal"
[ "$(pane_state)" = "0 0,0 1 0" ] || fail "TERM=dumb changed the pane: $(pane_state)"
tmux_ kill-server

# The colour tier: light grey as the first introduction line's colour, in each encoding.
printf 'startup_message off\n' > "$work/screenrc"
while IFS='|' read -r name command want refuse; do
  start_pane 80 25 "$command"
  wait_for 10 pane_has "lets her withstand it." || fail "no introduction ($name)"
  line="$(tmux_ capture-pane -p -e -t e2e | grep -m1 'Vorla')"
  grep -qE "$want" <<< "$line" || fail "$name: colours $(cat -v <<< "$line" | cut -c1-80)"
  ! grep -qE "$refuse" <<< "$line" || fail "$name: unwanted colours $(cat -v <<< "$line" | cut -c1-80)"
  tmux_ send-keys -t e2e F10
  wait_for 10 ended || fail "$name: did not end"
  tmux_ kill-server
done <<EOF_CASES
256color TERM, no COLORTERM|env -u COLORTERM TERM=xterm-256color $binary|38;5;248|38;2
COLORTERM truecolor in tmux|COLORTERM=truecolor $binary|38;2;170;170;170|38;5
--colors 256|COLORTERM=truecolor $binary --colors 256|38;5;248|38;2
--colors 16|COLORTERM=truecolor TERM=xterm-256color $binary --colors 16|\[37m|38;
COLORTERM truecolor inside GNU screen|COLORTERM=truecolor screen -c '$work/screenrc' $binary|\[37m.*\[40m|38;
EOF_CASES
echo "terminal screen: ok"
