# The border in a real xterm under Xvfb: the window's margin and the border's cells in the
# border's colour, and xterm's own background back after F10 and SIGTERM.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../../scripts/lib-xvfb.sh"
start_xvfb
python3 "$here/xterm_border.py" "$1"
echo "xterm border: ok"
