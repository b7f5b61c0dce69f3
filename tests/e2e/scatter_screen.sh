# The renderer's frames of a whole scatter (clears, scrolls, bells, blinking, erases where the
# terminal erases in the background colour) against one plain repaint of the same final screen,
# in tmux and in GNU screen inside tmux: both must leave the same cells in the same colours.
source "$(dirname "$0")/lib.sh"
replay="$(realpath "$3")"
# A GNU screen session outlives the tmux server that hangs up on it (it detaches): each is
# named, and quit once it has been read, or when the test ends.
printf 'startup_message off\nautodetach off\n' > "$work/screenrc"
printf 'startup_message off\nautodetach off\ndefbce on\nterm screen-bce\n' > "$work/screenrc.bce"
sessions=0
quit_screen() { screen -S "quillmor-e2e-$$-$sessions" -X quit > /dev/null 2>&1 || true; }
trap 'quit_screen; cleanup' EXIT

# screen_of WRAPPER MODE SEED: the pane's cells and colours once the replay has drawn.
screen_of() {
  local wrapper=$1
  sessions=$((sessions + 1))
  [ "${wrapper%% *}" != screen ] || wrapper="screen -S quillmor-e2e-$$-$sessions ${wrapper#screen }"
  rm -f "$work/drawn"
  start_pane 80 25 "$wrapper sh -c \"'$replay' $2 $3 && touch '$work/drawn'; sleep 600\""
  wait_for 20 test -e "$work/drawn" || fail "$1 $2 $3: the replay did not end"
  sleep 0.5  # GNU screen passes its window on to tmux a little later
  tmux_ capture-pane -p -e -N -t e2e | cells
  quit_screen
  tmux_ kill-server
}

# The captured screen one cell a line: the glyph, its background, and its foreground unless the
# glyph is a blank, whose foreground does not show (an erase leaves tmux's default there).
cells() {
  python3 -c '
import re, sys
colour = {"fg": "39", "bg": "49"}
def sgr(parameters):
    parts = parameters.split(";") if parameters else ["0"]
    i = 0
    while i < len(parts):
        p = parts[i]
        if p in ("38", "48"):
            take = 3 if parts[i + 1] == "5" else 5
            colour["fg" if p == "38" else "bg"] = ";".join(parts[i:i + take])
            i += take
            continue
        if p in ("", "0"):
            colour.update(fg="39", bg="49")
        elif p.startswith(("3", "9")):
            colour["fg"] = p
        elif p.startswith(("4", "10")):
            colour["bg"] = p
        i += 1
for row, line in enumerate(sys.stdin.read().split("\n")[:25]):
    column = 0
    for part in re.split(r"(\x1b\[[0-9;]*m)", line):
        if part.startswith("\x1b["):
            sgr(part[2:-1])
            continue
        for glyph in part:
            column += 1
            shown = colour["fg"] if glyph != " " else "-"
            print(row + 1, column, glyph, colour["bg"], shown)
'
}

# same_cells PLAIN FRAMES: the same cells, except that tmux leaves out of its capture the blank
# end of a row that an erase made (so only its glyphs are seen there).
same_cells() {
  python3 - "$1" "$2" <<'PY'
import sys
def cells(path):
    return {tuple(map(int, line.split(" ")[:2])): line.rstrip("\n") for line in open(path)}
plain, frames = cells(sys.argv[1]), cells(sys.argv[2])
faults = [f"{place}: {plain[place]!r} / {frames.get(place)!r}" for place in sorted(plain)
          if frames.get(place, plain[place] if plain[place].split(" ")[2] == "" else None)
          != plain[place]]
faults += [f"{place}: only in the frames" for place in sorted(set(frames) - set(plain))]
if faults:
    sys.exit("\n".join(faults[:10]))
PY
}

while IFS='|' read -r name wrapper; do
  for seed in 45296.78125 3.5; do
    screen_of "$wrapper" plain "$seed" > "$work/plain"
    screen_of "$wrapper" drawn "$seed" > "$work/frames"
    [ "$(wc -l < "$work/plain")" = 2000 ] || fail "$name, seed $seed: $(wc -l < "$work/plain") cells captured"
    same_cells "$work/plain" "$work/frames" ||
      fail "$name, seed $seed: the frames left another screen than the plain repaint"
  done
done <<EOF_CASES
tmux|env
tmux, 24-bit colour|env COLORTERM=truecolor
GNU screen, no back colour erase|screen -c '$work/screenrc'
GNU screen with back colour erase|screen -c '$work/screenrc.bce'
EOF_CASES
echo "scatter screen: ok"
