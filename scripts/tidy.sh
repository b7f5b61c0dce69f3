#!/usr/bin/env bash
# Runs clang-tidy with the repo's .clang-tidy over every C++ file the build compiles (its
# compile_commands.json), in build-tidy/ (configured here), and fails on any finding. Clean
# with clang-tidy 14 (Debian 12) and 19 (Debian 13); the checks only 19 has are on or off as
# .clang-tidy and tests/.clang-tidy say. JOBS: fewer on a shared machine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"
cmake -S . -B build-tidy -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-tidy -j "$jobs" --target quillmor_platform >/dev/null  # the generated glyph table
root="$PWD"
compiled=$(python3 - <<'PY'
import json
print("\n".join(entry["file"] for entry in json.load(open("build-tidy/compile_commands.json"))))
PY
)
files=$(git ls-files '*.cpp' | sed "s|^|$root/|" | grep -F -x -f <(printf '%s\n' "$compiled"))
log="$(mktemp)"
# run-clang-tidy takes regular expressions: each file's name, escaped.
run-clang-tidy -quiet -j "$jobs" -p build-tidy $(printf '%s\n' $files | sed 's/[.+]/\\&/g; s/.*/^&$/') \
  > "$log" 2>&1 || true
findings=$(grep -cE '(warning|error): ' "$log" || true)
if [ "$findings" != 0 ]; then
  grep -E '(warning|error): ' "$log" | sort -u
  rm "$log"
  echo "tidy: $findings findings" >&2
  exit 1
fi
rm "$log"
echo "tidy: no finding in $(printf '%s\n' $files | wc -l) files"
