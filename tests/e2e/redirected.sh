# Redirected standard streams: the end of standard input ends the run at the key wait; with
# standard output redirected the printed text goes there and nothing else does, and a reader
# that goes away ends the run. A stream that fails ends it with its error and status 1.
source "$(dirname "$0")/lib.sh"

start_pane 80 25 "$binary </dev/null"
expect_clean_end
tmux_ kill-server

start_pane 80 25 "printf x | $binary > '$work/out'"
wait_for 10 grep -qs "Press F10 any time" "$work/out" || fail "the notice was not printed to the redirected output"
tmux_ send-keys -t e2e F10
expect_clean_end
{ introduction_text; echo "Press F10 any time to stop program."; } > "$work/expected"
head -c "$(stat -c %s "$work/expected")" "$work/out" | cmp -s - "$work/expected" \
  || { head -c 800 "$work/out" | od -c | head -40 >&2; fail "redirected output differs"; }
grep -q $'\e' "$work/out" && fail "escape sequences in the redirected output"
tmux_ kill-server

# A pipe whose writer is slow: the introduction shows and F10 still acts during the wait.
start_pane 80 25 "(sleep 6; printf x) | $binary"
wait_for 5 pane_has "lets her withstand it." || fail "no introduction while the pipe is empty"
tmux_ send-keys -t e2e F10
cursor_shown() { [ "$(cursor | cut -d, -f3)" = 1 ]; }
wait_for 3 cursor_shown || fail "F10 was not acted on while the pipe was empty"
expect_clean_end
expect_blank_screen_cursor_home
tmux_ kill-server

# A reader of the output that goes away ends the run as a pipeline expects: the terminal
# given back, then death by SIGPIPE.
start_pane 80 25 "printf x | $binary | head -3 > '$work/head.out'; echo \${PIPESTATUS[1]} > '$work/pipe.status'"
wait_for 10 test -s "$work/pipe.status" || fail "the run did not end when its reader went away"
expect_clean_end
[ "$(cat "$work/pipe.status")" = 141 ] || fail "status $(cat "$work/pipe.status") after the reader went away"
introduction_text | head -3 | cmp -s - "$work/head.out" || fail "the reader did not get the first lines"
[ "$(cursor | cut -d, -f3)" = 1 ] || fail "cursor hidden after the reader went away"
tmux_ kill-server

# Output piped to the terminal: what the reader writes lands where the screen's cursor is,
# with autowrap on, so the introduction reads as it should.
start_pane 80 25 "(sleep 4; printf x) | $binary | cat"
wait_for 5 pane_has "lets her withstand it." || fail "the introduction did not reach the terminal"
pane_text | head -12 | sed 's/ *$//' > "$work/shown"
introduction_text | diff - "$work/shown" >&2 || fail "the introduction does not read as it should"
tmux_ send-keys -t e2e F10
expect_clean_end
tmux_ kill-server

# A failing stream: standard input a directory, standard output a full device. One line on
# standard error names the stream and the error, the terminal is given back, status 1.
expect_failed_end() {
  wait_for 10 ended || fail "$1: the program did not end"
  [ "$(status)" = 1 ] || fail "$1: exit status $(status)"
  cmp -s "$work/stty.before" "$work/stty.after" || fail "$1: terminal modes changed"
  [ "$(cat "$work/err")" = "quillmor: $2" ] || fail "$1: standard error: $(cat "$work/err")"
  [ "$(cursor | cut -d, -f3)" = 1 ] || fail "$1: cursor hidden"
}
mkdir "$work/directory"
start_pane 80 25 "$binary < '$work/directory' 2> '$work/err'"
expect_failed_end "input a directory" "standard input: Is a directory"
tmux_ kill-server
start_pane 80 25 "printf x | $binary > /dev/full 2> '$work/err'"
expect_failed_end "output a full device" "standard output: No space left on device"
tmux_ kill-server

# No terminal at all: the display is headless and the printed text still reaches standard
# output. (No display either: with one, a run without a terminal opens the window.) When the
# input ends at the key wait, so does the run: nothing more is said.
headless() { env -u DISPLAY -u WAYLAND_DISPLAY setsid "$@"; }
: > "$work/empty"
for input in /dev/null "$work/empty"; do
  headless -w "$binary" < "$input" > "$work/headless.out" 2> "$work/headless.err" \
    || fail "headless run from $input ended with status $?"
  introduction_text | cmp -s - "$work/headless.out" || fail "headless output from $input differs"
  [ ! -s "$work/headless.err" ] || fail "headless run from $input said: $(cat "$work/headless.err")"
done
status=0
headless -w "$binary" < "$work/directory" > /dev/null 2> "$work/headless.err" || status=$?
[ "$status" = 1 ] && [ "$(cat "$work/headless.err")" = "quillmor: standard input: Is a directory" ] \
  || fail "headless run from a directory: status $status, $(cat "$work/headless.err")"

# When the run goes on past its input's first key, one line on standard error says that keys
# cannot be read, so only a signal ends the show; a failing output still ends it.
no_keys='^quillmor: no terminal to read keys from, so F10 cannot stop the show: end it with a signal \(kill [0-9]+\)$'
printf x > "$work/key"
status=0
headless -w "$binary" < "$work/key" > /dev/full 2> "$work/headless.err" || status=$?
[ "$status" = 1 ] && grep -qE "$no_keys" "$work/headless.err" \
  && [ "$(sed -n 2p "$work/headless.err")" = "quillmor: standard output: No space left on device" ] \
  || fail "headless run to a full device: status $status, $(cat "$work/headless.err")"
# Emptied first: the job's own redirections are made when it gets to run, and until then the
# wait below would read the line of the run before.
: > "$work/headless.err"
headless "$binary" < "$work/key" > "$work/headless.out" 2> "$work/headless.err" &
wait_for 10 grep -qE "$no_keys" "$work/headless.err" || fail "no line on standard error: $(cat "$work/headless.err")"
pid="$(grep -oE '[0-9]+\)$' "$work/headless.err" | tr -d ')')"
wait_for 10 grep -qs "Press F10 any time" "$work/headless.out" || fail "the key did not end the wait"
kill "$pid"
wait "$!" && fail "the show ended by itself" || [ $? = 143 ] || fail "not ended by the signal"

# As over ssh without a terminal: an input that stays open, so the show runs on until the
# signal that the line names ends it.
mkfifo "$work/input"
env -u DISPLAY -u WAYLAND_DISPLAY setsid "$binary" < "$work/input" > "$work/ssh.out" 2> "$work/ssh.err" &
exec 3> "$work/input"  # the writer that never writes
wait_for 10 grep -qE "$no_keys" "$work/ssh.err" || fail "no line on standard error: $(cat "$work/ssh.err")"
pid="$(grep -oE '[0-9]+\)$' "$work/ssh.err" | tr -d ')')"
sleep 0.5
kill -0 "$pid" 2>/dev/null || fail "the show did not run on"
kill "$pid"
wait "$!" && fail "the show ended by itself" || [ $? = 143 ] || fail "not ended by the signal"
exec 3>&-
introduction_text | cmp -s - "$work/ssh.out" || fail "the introduction did not reach standard output"
echo "redirected: ok"
