# Job control under a parent that runs the program as a job of its own, as a shell does: on
# SIGTSTP the terminal is given back before the program stops, and on SIGCONT (also after an
# uncatchable SIGSTOP) it is taken again and the whole screen drawn anew over what the shell
# wrote meanwhile.
source "$(dirname "$0")/lib.sh"

start_pane 80 25 "python3 '$(dirname "$(realpath "$0")")/job_parent.py' '$binary' '$work'"
wait_for 10 pane_has "lets her withstand it." || fail "no introduction"
wait_for 5 test -e "$work/pid" || fail "the parent wrote no pid"
pid=$(cat "$work/pid")
pane_tty=$(tmux_ display-message -p -t e2e '#{pane_tty}')
cursor_shown() { [ "$(cursor | cut -d, -f3)" = 1 ]; }
modes_as_before() { [ "$(stty -g -F "$pane_tty")" = "$(cat "$work/stty.before")" ]; }
repainted() { pane_has "lets her withstand it." && ! pane_has "SHELL WAS HERE"; }

stop_number=0
for signal in TSTP STOP; do
  stop_number=$((stop_number + 1))
  kill -"$signal" "$pid"
  wait_for 5 test -e "$work/stopped-$stop_number" || fail "SIG$signal did not stop the program"
  wait_for 5 pane_has "SHELL WAS HERE" || fail "the parent's text is not shown"
  if [ "$signal" = TSTP ]; then
    grep -q "stopped 1 by $(kill -l TSTP) modes as before" "$work/events" \
      || fail "terminal modes not given back before the stop: $(cat "$work/events")"
    cursor_shown || fail "cursor hidden while stopped"
  fi
  touch "$work/continue-$stop_number"
  wait_for 5 repainted || fail "the screen was not drawn anew after SIG$signal and SIGCONT"
  [ "$(cursor | cut -d, -f3)" = 0 ] || fail "cursor visible after SIG$signal and SIGCONT"
  modes_as_before && fail "terminal not in raw mode again after SIG$signal and SIGCONT"
done

# Still the introduction's key wait: F10 ends the run as ever.
tmux_ send-keys -t e2e F10
expect_clean_end
# The normal screen is back as the shell left it, the show's picture gone with the alternate
# screen.
pane_has "SHELL WAS HERE" || fail "the earlier screen is not back"
pane_has "lets her withstand it." && fail "the show's picture is left on the normal screen"
[ "$(cursor | cut -d, -f3)" = 1 ] || fail "cursor hidden after the end"
echo "job control: ok"
