# Signals from outside, the terminal hanging up, and a terminal that stops reading.
set -euo pipefail
python3 "$(dirname "$0")/signals.py" "$1"
