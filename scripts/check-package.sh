#!/usr/bin/env bash
# Checks what installing gives a user: `cmake --install` into a fresh prefix (the tree, the
# program, the man page as man renders it, the desktop entry, the licence), then the Debian
# package that `cpack -G DEB` makes (its contents and dependencies), installed with dpkg into a
# scratch root and run from there. Takes the build folder, already built.
set -euo pipefail
build="$(realpath "${1:-build}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || fail "no project version in $build"

# Every file the install and the package hold, relative to the prefix.
expected_files="bin/quillmor
share/applications/quillmor.desktop
share/doc/quillmor/LICENSE
share/doc/quillmor/README.md
share/icons/hicolor/scalable/apps/quillmor.svg
share/man/man6/quillmor.6"

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" > /dev/null
diff <(echo "$expected_files") <(cd "$prefix" && find . -type f | sed 's|^\./||' | sort) >&2 \
  || fail "the installed tree differs"
[ "$("$prefix/bin/quillmor" --version)" = "quillmor $version" ] || fail "installed --version"

page="$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$prefix/share/man/man6/quillmor.6" 2> "$work/man.err")"
[ ! -s "$work/man.err" ] || { cat "$work/man.err" >&2; fail "man page warnings"; }
for heading in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS "FRONT ENDS" FILES "EXIT STATUS" ENVIRONMENT; do
  grep -q "^$heading" <<< "$page" || fail "man page has no $heading"
done
for word in --help --version --terminal --window --mute --colors --time-of-day --scale F10 \
  Ctrl+NumLock TERM COLORTERM SDL_AUDIODRIVER DISPLAY "quillmor $version"; do
  grep -qF -- "$word" <<< "$page" || fail "man page does not mention $word"
done

desktop="$prefix/share/applications/quillmor.desktop"
grep -qx 'Exec=quillmor --window' "$desktop" || fail "desktop entry does not run quillmor --window"
grep -qx 'Icon=quillmor' "$desktop" || fail "desktop entry has no icon"
if command -v desktop-file-validate > /dev/null; then desktop-file-validate "$desktop"; fi
grep -q 'GPL-2.0-or-later' "$prefix/share/doc/quillmor/LICENSE" || fail "licence header"
grep -q 'GNU GENERAL PUBLIC LICENSE' "$prefix/share/doc/quillmor/LICENSE" || fail "licence text"
echo "install tree: ok"

rm -f "$build"/quillmor_*.deb
(cd "$build" && cpack -G DEB > "$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack"; }
package="$(ls "$build"/quillmor_"$version"-*_*.deb)"
diff <(echo "$expected_files" | sed 's|^|usr/|') \
  <(dpkg-deb --fsys-tarfile "$package" | tar -t | grep -v '/$' | sed 's|^\./||' | sort) >&2 \
  || fail "the package's files differ"
depends="$(dpkg-deb -f "$package" Depends)"
grep -qE '(^|, )libsdl2-2\.0-0( |,|$)' <<< "$depends" || fail "Depends does not name SDL2: $depends"
# Every dependency is a package this Debian has.
for name in $(tr ',' '\n' <<< "$depends" | sed 's/(.*)//; s/|.*//' | tr -d ' '); do
  apt-cache show "$name" > /dev/null 2>&1 || dpkg-query -W "$name" > /dev/null 2>&1 \
    || fail "no Debian package $name"
done

# Installed by dpkg into a scratch root, whose dependencies the machine itself provides.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends -i "$package" > "$work/dpkg.log" 2>&1 \
  || { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }
[ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' quillmor)" = "install ok installed" ] \
  || fail "dpkg does not know the package as installed"
[ "$("$root/usr/bin/quillmor" --version)" = "quillmor $version" ] || fail "packaged --version"
echo "package $(basename "$package"): ok (Depends: $depends)"
