#!/usr/bin/env bash
# Checks what installing gives a user: `cmake --install` into a fresh prefix (the tree, the
# program, the man page as man renders it, the desktop entry, the licence, the copyright and
# the changelog), then the Debian package that `cpack -G DEB` makes: its contents, lintian
# without an error (and without a missing hardening flag), its Depends as dpkg-shlibdeps
# computes them (a package of every library the binary links, with its version; no package at
# all without dpkg-shlibdeps), installed with dpkg into a scratch root and run from there.
# Takes the build folder, already built.
set -euo pipefail
# dpkg's helpers and ldconfig are in the sbin folders, which a user's PATH may lack.
export PATH="$PATH:/usr/sbin:/sbin"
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
share/doc/quillmor/changelog.Debian.gz
share/doc/quillmor/copyright
share/icons/hicolor/scalable/apps/quillmor.svg
share/man/man6/quillmor.6.gz"

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" > /dev/null
diff <(echo "$expected_files") <(cd "$prefix" && find . -type f | sed 's|^\./||' | sort) >&2 \
  || fail "the installed tree differs"
[ "$("$prefix/bin/quillmor" --version)" = "quillmor $version" ] || fail "installed --version"

page="$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$prefix/share/man/man6/quillmor.6.gz" 2> "$work/man.err")"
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
# The copyright names the font's licence beside the program's; the changelog's latest entry is
# this version's.
copyright="$prefix/share/doc/quillmor/copyright"
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" \
  || fail "the copyright file is not machine-readable"
grep -qx 'License: GPL-2+' "$copyright" && grep -q 'default8x16' "$copyright" \
  && grep -qx 'License: GPL-2' "$copyright" || fail "the copyright file does not name both licences"
zcat "$prefix/share/doc/quillmor/changelog.Debian.gz" > "$work/changelog"
changelog_version="$(dpkg-parsechangelog -l "$work/changelog" -S Version)"
[ "$changelog_version" = "$version-1" ] \
  || fail "the changelog's latest entry is $changelog_version, not $version-1"
echo "install tree: ok"

rm -f "$build"/quillmor_*.deb
(cd "$build" && cpack -G DEB > "$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack"; }
package="$(ls "$build"/quillmor_"$version"-*_*.deb)"
diff <(echo "$expected_files" | sed 's|^|usr/|') \
  <(dpkg-deb --fsys-tarfile "$package" | tar -t | grep -v '/$' | sed 's|^\./||' | sort) >&2 \
  || fail "the package's files differ"
lintian --fail-on error --display-info "$package" > "$work/lintian.log" 2>&1 \
  || { cat "$work/lintian.log" >&2; fail "lintian"; }
! grep -E '^[EWI]: quillmor: hardening-' "$work/lintian.log" >&2 || fail "hardening flags missing"
grep -E '^[EW]: ' "$work/lintian.log" | sed 's/^/lintian: /' || true

# Every library the binary links, by the package that holds it, as dpkg-shlibdeps names it: with
# the version the symbols used need, or none where every one of them is as old as the library.
# libc6 always needs one, so a list made without dpkg-shlibdeps shows.
depends="$(dpkg-deb -f "$package" Depends)"
dpkg-deb -x "$package" "$work/unpacked"
for library in $(objdump -p "$work/unpacked/usr/bin/quillmor" | awk '$1 == "NEEDED" { print $2 }'); do
  path="$(ldconfig -p | awk -v name="$library" '$1 == name && !found { print $NF; found = 1 }')"
  [ -n "$path" ] || fail "no $library on this machine"
  owner="$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(realpath "$path")" 2>/dev/null \
    || dpkg -S "${path#/usr}" 2>/dev/null)" || fail "no package holds $path"
  owner="${owner%%:*}"
  sed 's/, /\n/g' <<< "$depends" | awk -v want="$owner" '$0 == want || index($0, want " (>= ") == 1 {
    found = 1 } END { exit !found }' || fail "Depends does not name $owner (for $library): $depends"
done
sed 's/, /\n/g' <<< "$depends" | grep -q '^libc6 (>= ' || fail "Depends gives libc6 no version: $depends"
# Every dependency is a package this Debian has.
for name in $(tr ',' '\n' <<< "$depends" | sed 's/(.*)//; s/|.*//' | tr -d ' '); do
  apt-cache show "$name" > /dev/null 2>&1 || dpkg-query -W "$name" > /dev/null 2>&1 \
    || fail "no Debian package $name"
done

# Installed by dpkg into a scratch root, whose dependencies the machine itself provides; as
# any user, since the root is the caller's own.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-not-root --log="$work/dpkg-root.log" --force-depends -i "$package" \
  > "$work/dpkg.log" 2>&1 \
  || { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }
[ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' quillmor)" = "install ok installed" ] \
  || fail "dpkg does not know the package as installed"
[ "$("$root/usr/bin/quillmor" --version)" = "quillmor $version" ] || fail "packaged --version"
echo "package $(basename "$package"): ok (Depends: $depends)"

# Without dpkg-shlibdeps no package is made: its Depends would be whatever the machine gave.
if [ "$(id -u)" -eq 0 ] && unshare --mount true 2> /dev/null; then
  mv "$package" "$work/"
  if (cd "$build" && unshare --mount sh -c \
    'mount --bind /dev/null "$(command -v dpkg-shlibdeps)" && exec cpack -G DEB' > "$work/cpack.log" 2>&1); then
    fail "cpack made a package without dpkg-shlibdeps (Depends: $(dpkg-deb -f "$build"/quillmor_*.deb Depends))"
  fi
  grep -q "the Debian package needs dpkg-shlibdeps (dpkg-dev) and file" "$work/cpack.log" \
    || { cat "$work/cpack.log" >&2; fail "cpack without dpkg-shlibdeps did not say why it failed"; }
  mv "$work/$(basename "$package")" "$build/"
  echo "without dpkg-shlibdeps: no package, as it should"
else
  echo "without dpkg-shlibdeps: not tried (needs root and unshare)"
fi
