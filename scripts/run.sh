#!/usr/bin/env bash
# Installs what the show needs, builds it and runs it in this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target quillmor >/dev/null
exec build/quillmor
