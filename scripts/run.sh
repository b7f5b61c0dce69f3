#!/usr/bin/env bash
# Installs what the show needs, builds it and runs it in this terminal; arguments go to the
# program (quillmor --help lists them).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
# The configuration that scripts/test.sh builds in build/ too, so that neither undoes the other.
if ! cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$log" 2>&1; then
  cat "$log" >&2
  echo "the configuration failed" >&2
  exit 1
fi
[ -e build/quillmor ] || echo "building quillmor (the first build takes a minute)"
start=$SECONDS
if ! cmake --build build --target quillmor | tee "$log"; then
  echo "the build failed" >&2
  exit 1
fi
grep -q '^ninja: no work to do' "$log" || echo "built in $((SECONDS - start)) s"
rm -f "$log"
trap - EXIT
exec build/quillmor "$@"
