# Terminals that answer the start's questions late, never, or with a report of synchronized
# output's mode.
set -euo pipefail
python3 "$(dirname "$0")/answers.py" "$1"
