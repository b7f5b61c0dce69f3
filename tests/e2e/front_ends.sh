# The choice of front end in a terminal: --window without a display is refused before anything
# else happens, so the terminal is as it was (nothing drawn, modes unchanged), with one line on
# standard error and status 1.
source "$(dirname "$0")/lib.sh"

for display in "" ":59999"; do
  environment="env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ${display:+DISPLAY=$display}"
  start_pane 80 25 "$environment $binary --window 2> '$work/err'"
  wait_for 10 ended || fail "--window without a display did not end (display '$display')"
  [ "$(status)" = 1 ] || fail "status $(status) (display '$display')"
  cmp -s "$work/stty.before" "$work/stty.after" || fail "terminal modes changed (display '$display')"
  [ -z "$(pane_text | tr -d ' \n')" ] || fail "the terminal was written to (display '$display')"
  [ "$(wc -l < "$work/err")" = 1 ] && grep -q '^quillmor: cannot open the window: no display (' "$work/err" \
    || fail "standard error: $(cat "$work/err") (display '$display')"
  tmux_ kill-server
done
echo "front ends: ok"
