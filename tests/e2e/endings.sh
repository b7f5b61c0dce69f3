# Endings that depend on the terminal's answers and on the reader of standard output.
set -euo pipefail
python3 "$(dirname "$0")/endings.py" "$1"
