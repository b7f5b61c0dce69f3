#!/usr/bin/env bash
# Builds the web page: installs what it needs from Debian (emscripten, the console font) when
# missing, configures with emcmake into build-web/ and leaves the static site in
# build-web/site/: index.html, quillmor.js and quillmor.wasm, which fetch nothing from
# elsewhere. Prints the three files' sizes, as they are and compressed with gzip; the build's
# own output only if it fails. With QUILLMOR_WERROR=ON any compiler warning fails the build.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib-build.sh
scripts/install-deps.sh --web
jobs="${JOBS:-$(nproc)}"  # JOBS: fewer on a shared machine
# Debian's emscripten runs its tools on node and finds their JavaScript libraries (acorn) in
# Debian's node path, where a node on PATH that is not Debian's own does not look.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
build() {
  emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQUILLMOR_WERROR="${QUILLMOR_WERROR:-OFF}"
  cmake --build build-web -j "$jobs"
}
[ -e build-web/site/quillmor.wasm ] || echo "building the web page (the first build takes a minute) ..."
start=$SECONDS
trap give_back_to_owner EXIT
quietly "the web page's build" build
! built_something || echo "built in $((SECONDS - start)) s"
site=build-web/site
total=0
total_gzip=0
for file in index.html quillmor.js quillmor.wasm; do
  size=$(stat -c %s "$site/$file")
  gzipped=$(gzip -9 -c "$site/$file" | wc -c)
  total=$((total + size))
  total_gzip=$((total_gzip + gzipped))
  printf '%-14s %8d bytes, %8d gzip\n' "$file" "$size" "$gzipped"
done
printf '%-14s %8d bytes, %8d gzip\n' "the site" "$total" "$total_gzip"
