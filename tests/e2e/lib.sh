# Shared helpers for the end-to-end tests: the real binary in a tmux pane of a given size.
# Source it with the binary's path in $1.
set -euo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=UTC
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
binary="$(realpath "$1")"
work="$(mktemp -d)"
socket="quillmor-e2e-$$"
pane_number=0
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tmux_ kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- pane ---" >&2
  tmux_ capture-pane -p -t e2e 2>/dev/null >&2 || true
  exit 1
}

# start_pane COLUMNS ROWS COMMAND: runs COMMAND in a shell in a fresh pane. The pane stays
# after the command ends (so its last screen can be read).
start_pane() {
  local columns=$1 rows=$2
  shift 2
  # Each pane gets a server of its own: a server just killed may still hold its socket.
  pane_number=$((pane_number + 1))
  socket="quillmor-e2e-$$-$pane_number"
  rm -f "$work/stty.before" "$work/stty.after" "$work/status"
  tmux_ new-session -d -s e2e -x "$columns" -y "$rows" "env PS1='e2e-ready$ ' bash --norc --noprofile"
  tmux_ set-option -g remain-on-exit on >/dev/null
  tmux_ set-option -g status off >/dev/null
  tmux_ resize-window -t e2e -x "$columns" -y "$rows" 2>/dev/null || true
  # Type only once the shell is ready for it.
  wait_for 10 pane_has 'e2e-ready' || fail "the shell did not start"
  # Clear the shell's own output, then run the command with the terminal state recorded
  # before and after, and the exit status.
  tmux_ send-keys -t e2e "clear; stty -g > '$work/stty.before'; $*; echo \$? > '$work/status'; stty -g > '$work/stty.after'; sleep 600" Enter
}

pane_text() { tmux_ capture-pane -p -t e2e; }
pane_row() { pane_text | sed -n "${1}p"; }
cursor() { tmux_ display-message -p -t e2e '#{cursor_y},#{cursor_x},#{cursor_flag}'; }

# wait_for SECONDS CONDITION...: polls every 50 ms until the command succeeds.
wait_for() {
  local deadline=$(($(date +%s%N) + ${1} * 1000000000))
  shift
  until "$@"; do
    [ "$(date +%s%N)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

pane_has() { pane_text | grep -qF -- "$1"; }
ended() { [ -s "$work/stty.after" ]; }
running() { ! ended; }
status() { cat "$work/status"; }

# The run has ended with status 0 and the terminal modes are as they were found.
expect_clean_end() {
  wait_for 10 ended || fail "the program did not end"
  [ "$(status)" = 0 ] || fail "exit status $(status)"
  cmp -s "$work/stty.before" "$work/stty.after" || fail "terminal modes changed"
}

# A blank screen with the visible cursor at row 1, column 1 (tmux counts from 0).
expect_blank_screen_cursor_home() {
  local text
  text="$(pane_text | tr -d ' \n')"
  [ -z "$text" ] || fail "screen not blank"
  [ "$(cursor)" = "0,0,1" ] || fail "cursor at $(cursor), expected row 1 column 1 visible"
}

# The introduction's twelve lines, each with its line end.
introduction_text() {
  cat <<'TEXT'
Vorla K. Dunmiste sure tastes good marinated!

No, really! I'm serious! She does! Just ask Brund! He has tasted her!
She tastes really really good marinated!

The doctor says her vinegar-oil level is through the roof! She can
handle it because she's been marinated enough times to become immune
to it!

Is she related to the immortal Quarla T. Vemmick? No. Rather, it is
in her genetics. One gene makes her taste good marinated and also
lets her withstand it.
TEXT
}
