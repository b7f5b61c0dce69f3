#!/usr/bin/env bash
# Installs the Debian packages that building and running the show need, when any is missing;
# with --test also what the tests, benchmarks and packaging checks need, with --screenshots
# what scripts/screenshots.sh needs, with --web what building the web page (emscripten) and
# testing it in headless Chromium need.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libsdl2-dev libasound2-dev console-data)
case "${1:-}" in
  --test)
    packages+=(libgtest-dev libbenchmark-dev libvterm-dev tmux screen clang libclang-rt-14-dev
      python3 procps man-db dpkg-dev desktop-file-utils strace
      xvfb xdotool x11-utils) ;;
  --screenshots) packages+=(xterm xvfb x11-apps x11-utils netpbm fonts-dejavu-core) ;;
  --web)
    packages+=(emscripten chromium)
    # The tests' driver comes from npm; a machine with its own Node.js has npm already.
    command -v npm > /dev/null || packages+=(npm) ;;
  "") ;;
  *) echo "usage: $0 [--test | --screenshots | --web]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
