# A stack overflow, on the terminal's thread and on the key input's, gives the terminal back.
set -euo pipefail
python3 "$(dirname "$0")/stack_overflow.py" "$4"
