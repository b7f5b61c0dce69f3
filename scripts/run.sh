#!/usr/bin/env bash
# Installs what the show needs, builds it and runs it in this terminal; arguments go to the
# program (quillmor --help lists them). Before the show it says only what it had to do: one line
# for each install step, the build's start and its time; the build's output only if it fails.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib-build.sh
scripts/install-deps.sh
# The configuration that scripts/test.sh builds in build/ too, so that neither undoes the other.
build() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build --target quillmor
}
[ -e build/quillmor ] || echo "building quillmor (the first build takes a minute) ..."
start=$SECONDS
trap give_back_to_owner EXIT
quietly "the build" build
! built_something || echo "built in $((SECONDS - start)) s"
give_back_to_owner
trap - EXIT
exec build/quillmor "$@"
