#!/usr/bin/env bash
# Installs the Debian packages that building, running and packaging the show need, when any is
# missing; with --test also what the tests, benchmarks and packaging checks need, with
# --screenshots what scripts/screenshots.sh needs, with --web what building the web page
# (emscripten) and testing it in headless Chromium and Firefox need. --list prints the packages instead,
# one a line (scripts/check-deps.py checks them against what the scripts and tests run).
# Installing says one line for each step; apt's and dpkg's output goes to a log file, which is
# named, with its last lines, only when something fails.
set -euo pipefail

# The package that holds a program on PATH, if any.
package_of() {
  local path="$1" candidate
  for candidate in "$path" "$(realpath "$path")" "/usr$path"; do
    dpkg-query -S "$candidate" 2>/dev/null | grep -v '^diversion ' | sed -n '1s/[:,].*//p' | grep . \
      && return 0
  done
  return 1
}

# clang's runtime (the sanitizers' and the fuzzer's libraries) is packaged for each of clang's
# versions: the one of the clang installed, else of the clang that apt would install.
clang_runtime() {
  local depends version
  depends="$(dpkg-query -W -f='${db:Status-Status} ${Depends}' clang 2>/dev/null)" || true
  [[ "$depends" == installed* ]] \
    || depends="$(apt-cache show --no-all-versions clang 2>/dev/null | sed -n 's/^Depends: //p')" \
    || true
  version="$(grep -o 'clang-[0-9]\+' <<< "$depends" | head -n 1)" || true
  if [ -n "$version" ]; then echo "libclang-rt-${version#clang-}-dev"; else echo libclang-rt-dev; fi
}

# npm: the machine's own where it has one (then the package that holds it, if one does), else
# Debian's.
npm_package() {
  local path
  path="$(command -v npm)" || { echo npm; return; }
  package_of "$path" || true
}

# The lists, worked out anew after apt's package lists are updated (clang's version).
lists() {
  # Building and running (libx11-dev: the headers of the window's X error handling); dpkg-dev
  # and file: the package's Depends (cpack runs dpkg-shlibdeps on the binaries that file finds).
  build=(cmake ninja-build g++ pkg-config libsdl2-dev libasound2-dev libx11-dev console-data
    dpkg-dev file)
  # The tests and benchmarks; llvm: the sanitizers' symbolizer, so that a report names functions;
  # openssh: the slow link's runs over ssh to a throwaway sshd of their own; xterm, x11-apps
  # (xwd) and netpbm: the border read off a real xterm's pixels; clang-format, clang-tidy and
  # git: the format gate and scripts/tidy.sh, over the tracked files.
  tests=(libgtest-dev libbenchmark-dev libvterm-dev tmux screen clang "$(clang_runtime)" llvm
    python3 procps man-db desktop-file-utils lintian strace
    xvfb xdotool x11-utils openssh-server openssh-client xterm x11-apps netpbm
    clang-format clang-tidy git)
  screenshots=(xterm xvfb x11-apps x11-utils netpbm fonts-dejavu-core)
  # The web page: emscripten builds it, Chromium and Firefox ESR run its tests, driven by an
  # npm package, which the machine's npm installs; Firefox sounds through a PulseAudio server of
  # the tests' own (scripts/lib-pulse.sh); ca-certificates: the registry is reached over HTTPS,
  # which a minimal Debian cannot check without them; Xvfb and xdotool: a windowed Chromium
  # that a real Escape reaches.
  web=(emscripten chromium firefox-esr pulseaudio ca-certificates xvfb xdotool $(npm_package))

  packages=("${build[@]}")
  purposes=("building the show")
  for argument in "$@"; do
    case "$argument" in
      --test) packages+=("${tests[@]}"); purposes+=("the tests") ;;
      --screenshots) packages+=("${screenshots[@]}" "${web[@]}"); purposes+=("the screenshots") ;;
      --web) packages+=("${web[@]}"); purposes+=("the web page") ;;
    esac
  done
  [ "${#purposes[@]}" -eq 1 ] || unset 'purposes[0]'
}

missing_packages() {
  missing=()
  local p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
}

modes=()
list=false
for argument in "$@"; do
  case "$argument" in
    --test | --screenshots | --web) modes+=("$argument") ;;
    --list) list=true ;;
    *) echo "usage: $0 [--test | --screenshots | --web] [--list]" >&2; exit 2 ;;
  esac
done
lists "${modes[@]}"
if "$list"; then
  printf '%s\n' "${packages[@]}" | awk '!seen[$0]++'
  exit 0
fi
missing_packages
[ "${#missing[@]}" -gt 0 ] || exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo > /dev/null; then
    echo "these Debian packages are missing: ${missing[*]}" >&2
    echo "install them as root (apt-get install ${missing[*]}), or install sudo" >&2
    exit 1
  fi
  as_root=(sudo)
fi
log="$(mktemp --tmpdir quillmor-install.XXXXXX.log)"
failed() {
  echo "$1 failed; apt's output is in $log, which ends:" >&2
  tail -n 25 "$log" | sed 's/^/  /' >&2
  exit 1
}
# DEBIAN_FRONTEND goes on apt's own command line: sudo drops what the caller's environment has.
apt_get() {
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q -o Dpkg::Use-Pty=0 "$@" \
    >> "$log" 2>&1 < /dev/null
}
echo "updating the lists of Debian's packages ..."
apt_get update || failed "updating the package lists"
lists "${modes[@]}"
missing_packages
plan="$(apt-get install -s --no-install-recommends "${missing[@]}" 2>> "$log")" \
  || failed "finding ${missing[*]}"
count="$(grep -c '^Inst ' <<< "$plan")" || true
purpose="$(printf '%s and ' "${purposes[@]}")"
echo "installing $count Debian packages for ${purpose% and } ..."
apt_get install -y --no-install-recommends "${missing[@]}" || failed "installing"
rm -f "$log"
