# F10 typed before the start, closed standard streams, a chatty audio library.
set -euo pipefail
python3 "$(dirname "$0")/odd_starts.py" "$1"
