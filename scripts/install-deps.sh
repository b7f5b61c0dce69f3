#!/usr/bin/env bash
# Installs the Debian packages that building, running and packaging the show need, when any is
# missing; with --test also what the tests, benchmarks and packaging checks need, with
# --screenshots what scripts/screenshots.sh needs, with --web what building the web page
# (emscripten) and testing it in headless Chromium need. --list prints the packages instead,
# one a line (scripts/check-deps.py checks them against what the scripts and tests run).
set -euo pipefail

# Building and running (libx11-dev: the headers of the window's X error handling); dpkg-dev and
# file: the package's Depends (cpack runs dpkg-shlibdeps on the binaries that file finds).
build=(cmake ninja-build g++ pkg-config libsdl2-dev libasound2-dev libx11-dev console-data
  dpkg-dev file)
# The tests and benchmarks; llvm: the sanitizers' symbolizer, so that a report names functions;
# openssh: the slow link's runs over ssh to a throwaway sshd of their own; xterm, x11-apps (xwd)
# and netpbm: the border read off a real xterm's pixels.
tests=(libgtest-dev libbenchmark-dev libvterm-dev tmux screen clang libclang-rt-14-dev llvm
  python3 procps man-db desktop-file-utils lintian strace
  xvfb xdotool x11-utils openssh-server openssh-client xterm x11-apps netpbm)
tests+=(clang-format clang-tidy git)  # the format gate and scripts/tidy.sh, over the tracked files
screenshots=(xterm xvfb x11-apps x11-utils netpbm fonts-dejavu-core)
# The web page: emscripten builds it, Chromium and Firefox ESR run its tests, driven by an npm
# package, which the machine's npm installs (Debian's where the machine has none of its own);
# Firefox sounds through a PulseAudio server of the tests' own (scripts/lib-pulse.sh);
# ca-certificates: the registry is reached over HTTPS, which a minimal Debian cannot check
# without them.
web=(emscripten chromium firefox-esr pulseaudio ca-certificates)
command -v npm > /dev/null || web+=(npm)

packages=("${build[@]}")
list=false
for argument in "$@"; do
  case "$argument" in
    --test) packages+=("${tests[@]}") ;;
    --screenshots) packages+=("${screenshots[@]}" "${web[@]}") ;;
    --web) packages+=("${web[@]}") ;;
    --list) list=true ;;
    *) echo "usage: $0 [--test | --screenshots | --web] [--list]" >&2; exit 2 ;;
  esac
done
if "$list"; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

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
