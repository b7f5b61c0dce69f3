#!/usr/bin/env bash
# Installs what the show needs, builds it and runs it in this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
echo "building quillmor (the first build takes a minute)..."
if ! { cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build --target quillmor; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "the build failed" >&2
  exit 1
fi
rm -f "$log"
trap - EXIT
exec build/quillmor
