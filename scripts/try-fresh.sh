#!/usr/bin/env bash
# Tries the README's commands as a new user would: on a fresh minimal Debian root that
# debootstrap makes (--variant=minbase), with a clean clone of this checkout's HEAD in it, runs
#   run   bash scripts/run.sh        (under a pseudo-terminal: waits for the introduction, sends
#                                     a key, then F10, and checks that the show ends with 0)
#   test  bash scripts/test.sh
#   web   bash scripts/build-web.sh
# one after another in the same root, each as written in the README, and says for each its exit
# status, time and how many lines it printed (for `run`, before the show). A step runs as root
# in a login shell, or as `user:STEP` as a user with sudo (made for the try; sudo asks no
# password; Chromium's setuid sandbox is installed for it, since a chroot can make no user
# namespaces); --user makes that the default and puts the checkout in the user's home. For developers before a change to installing or building
# lands, not for CI: a first step takes 20 minutes or more. Needs root, debootstrap, git and
# python3 on this machine; the machine's mirror and network (its CA certificates and
# resolv.conf are copied in).
#
#   scripts/try-fresh.sh [--user] [--keep] [--dir DIR] [--new-base] bookworm|trixie STEP...
#
# DIR (default /var/tmp/quillmor-fresh, outside any checkout) keeps the base of each release
# as a tarball between tries (--new-base makes it again), each try's root (removed at the end
# unless --keep) and the logs of its steps. Every mount the script makes is removed at the end,
# also when a step fails or the script is interrupted.
# The whole script is read before any of it runs, so that the checkout may change meanwhile.
{
set -euo pipefail

mirror="${MIRROR:-http://deb.debian.org/debian}"
dir=/var/tmp/quillmor-fresh
default_who=root
keep=false
new_base=false
usage() {
  echo "usage: $0 [--user] [--keep] [--dir DIR] [--new-base] RELEASE [root:|user:]run|test|web..." >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case "$1" in
    --user) default_who=user ;;
    --keep) keep=true ;;
    --dir) [ $# -ge 2 ] || usage; dir="$2"; shift ;;
    --new-base) new_base=true ;;
    -*) usage ;;
    *) break ;;
  esac
  shift
done
[ $# -ge 2 ] || usage
release="$1"
shift
steps=()
for step in "$@"; do
  case "$step" in
    run | test | web) steps+=("$default_who:$step") ;;
    root:run | root:test | root:web | user:run | user:test | user:web) steps+=("$step") ;;
    *) usage ;;
  esac
done

fail() { echo "try-fresh: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot and mounts)"
for tool in debootstrap git python3 flock; do
  command -v "$tool" > /dev/null || fail "needs $tool (apt-get install $tool)"
done
source_tree="$(git -C "$(dirname "$0")" rev-parse --show-toplevel)"
commit="$(git -C "$source_tree" rev-parse HEAD)"
mkdir -p "$dir/cache" "$dir/logs"
dir="$(realpath "$dir")"
case "$dir/" in "$source_tree"/*) fail "$dir is inside the checkout: give --dir elsewhere" ;; esac
[ -z "$(git -C "$source_tree" status --porcelain --untracked-files=no)" ] \
  || echo "try-fresh: trying the commit $(git -C "$source_tree" rev-parse --short HEAD), without the uncommitted changes"

# The base: debootstrap's minimal root, made once and kept as a tarball (one maker at a time).
base="$dir/cache/$release-minbase.tar"
(
  flock 9
  if "$new_base" || [ ! -s "$base" ]; then
    echo "making the base of $release with debootstrap ..."
    rm -rf "$base.root"
    debootstrap --variant=minbase "$release" "$base.root" "$mirror" > "$dir/cache/$release.log" 2>&1 \
      || { tail -n 20 "$dir/cache/$release.log" >&2; fail "debootstrap failed (log $dir/cache/$release.log)"; }
    tar --numeric-owner --xattrs -C "$base.root" -cpf "$base.new" .
    mv "$base.new" "$base"
    rm -rf "$base.root"
  fi
) 9> "$dir/cache/$release.lock"

name="$release-$(date +%Y%m%d-%H%M%S)-$$"
root="$dir/$name"
mounts=()
cleaned=false
cleanup() {
  "$cleaned" && return
  cleaned=true
  # Whatever a step left running in the root, then the mounts, the last made first.
  local pid pids=()
  for pid in /proc/[0-9]*; do
    [ "$(readlink "$pid/root" 2>/dev/null)" = "$root" ] && pids+=("${pid#/proc/}")
  done
  if [ "${#pids[@]}" -gt 0 ]; then
    echo "try-fresh: ending what was left running in the root: ${pids[*]}" >&2
    kill -TERM "${pids[@]}" 2>/dev/null || true
    sleep 2
    kill -KILL "${pids[@]}" 2>/dev/null || true
    sleep 0.5
  fi
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" || true
  done
  local left
  left="$(awk -v root="$root" '$2 == root || index($2, root "/") == 1' /proc/self/mounts)"
  if [ -n "$left" ]; then
    echo "try-fresh: mounts left in $root:" >&2
    echo "$left" >&2
  elif "$keep"; then
    echo "try-fresh: the root is kept in $root"
  else
    rm -rf "$root"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

mount_in() {  # mount_in TARGET MOUNT-ARGUMENTS...
  local target="$root/$1"
  shift
  mkdir -p "$target"
  mount "$@" "$target"
  mounts+=("$target")
}

mkdir "$root"
tar --numeric-owner --xattrs -C "$root" -xpf "$base"
cp /etc/resolv.conf "$root/etc/resolv.conf"
if [ -d /usr/local/share/ca-certificates ]; then
  mkdir -p "$root/usr/local/share/ca-certificates"
  cp -r /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
fi
# The root a mount of its own, as a machine's / is (unshare --mount, say, needs that).
mount --bind "$root" "$root"
mounts+=("$root")
mount_in proc -t proc proc
mount_in sys -t sysfs sysfs
mount_in dev --bind /dev
mount_in dev/pts --bind /dev/pts
mount_in dev/shm -t tmpfs -o mode=1777 tmpfs
mount_in run -t tmpfs -o mode=755 tmpfs
mount_in tmp -t tmpfs -o mode=1777 tmpfs

path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
in_root() { chroot "$root" env -i HOME=/root PATH="$path" "$@"; }
user_id="" group_ids=""
if grep -q '^user:' <<< "$(printf '%s\n' "${steps[@]}")"; then
  # A chroot can make no user namespaces, in which Chromium's sandbox runs for a user on a
  # machine of its own; its setuid sandbox stands in for them.
  echo "making a user with sudo (and Chromium's setuid sandbox) ..."
  in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    sudo chromium-sandbox > "$dir/logs/$name.sudo.log" 2>&1 \
    || { tail -n 20 "$dir/logs/$name.sudo.log" >&2; fail "installing sudo failed"; }
  in_root useradd --create-home --shell /bin/bash --groups sudo tester
  echo 'tester ALL=(ALL:ALL) NOPASSWD: ALL' > "$root/etc/sudoers.d/tester"
  chmod 440 "$root/etc/sudoers.d/tester"
  user_id="$(in_root id -u tester)"
  group_ids="$(in_root id -G tester | tr ' ' ',')"
  checkout=/home/tester/quillmor
else
  checkout=/root/quillmor
fi
git clone --quiet --no-hardlinks --no-checkout "$source_tree" "$root$checkout"
git -C "$root$checkout" checkout --quiet --detach "$commit"
[ -z "$user_id" ] || chown -R "$user_id:${group_ids%%,*}" "$root$checkout"
echo "trying $(git -C "$source_tree" log -1 --format='%h %s' "$commit" | cut -c1-70)"
echo "on a fresh $release in $root"

# as WHO: sets `as` to the command that runs a shell line in the root as WHO in a login shell,
# with nothing of this environment.
as_who() {
  if [ "$1" = user ]; then
    as=(chroot --userspec="$user_id:${group_ids%%,*}" --groups="$group_ids" "$root"
      env -i HOME=/home/tester USER=tester LOGNAME=tester TERM=xterm-256color /bin/bash -l -c)
  else
    as=(chroot "$root" env -i HOME=/root USER=root LOGNAME=root TERM=xterm-256color /bin/bash -l -c)
  fi
}

# The show under a pseudo-terminal of 80 x 25: what it prints before the show is passed on, the
# show itself only kept in the log. Waits for the introduction, sends a key, then F10 after
# the notice, and takes the exit status.
drive_show() {
  python3 - "$@" <<'PYTHON'
import fcntl, os, pty, select, struct, sys, termios, time

log_path, command = sys.argv[1], sys.argv[2:]
pid, master = pty.fork()
if pid == 0:
    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    os.execvp(command[0], command)

seen = b""
shown = 0
log = open(log_path, "wb")


def read_until(marker, start, seconds):
    global seen, shown
    deadline = time.monotonic() + seconds
    while seen.find(marker, start) < 0:
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        ready, _, _ = select.select([master], [], [], min(left, 1.0))
        if not ready:
            continue
        try:
            chunk = os.read(master, 65536)
        except OSError:
            chunk = b""
        if not chunk:
            return False
        seen += chunk
        log.write(chunk)
        log.flush()
        before_show = seen.find(b"\x1b[?1049h")
        end = len(seen) if before_show < 0 else before_show
        if end > shown:
            sys.stdout.buffer.write(seen[shown:end].replace(b"\r\n", b"\n"))
            sys.stdout.buffer.flush()
            shown = end
    return True


def give_up(why):
    print(f"try-fresh: {why}", file=sys.stderr)
    os.kill(pid, 15)
    os.waitpid(pid, 0)
    sys.exit(1)


if not read_until(b"\x1b[?1049h", 0, 3600):
    _, status = os.waitpid(pid, 0)
    print(f"try-fresh: the show did not start (exit status {os.waitstatus_to_exitcode(status)})",
          file=sys.stderr)
    sys.exit(1)
show = seen.find(b"\x1b[?1049h")
if not read_until(b"withstand", show, 30):
    give_up("no introduction")
time.sleep(1)
os.write(master, b" ")
if not read_until(b"F10", show + seen[show:].find(b"withstand"), 30):
    give_up("no notice after the key")
time.sleep(3)
os.write(master, b"\x1b[21~")
ended = read_until(b"\x1b[?1049l", show, 15)
_, status = os.waitpid(pid, 0)
code = os.waitstatus_to_exitcode(status)
if not ended or code != 0:
    print(f"try-fresh: the show did not end cleanly on F10 (exit status {code})", file=sys.stderr)
    sys.exit(1)
print("the show: introduction, key, notice, F10: ended with status 0", file=sys.stderr)
PYTHON
}

declare -A script=([run]=scripts/run.sh [test]=scripts/test.sh [web]=scripts/build-web.sh)
summary=()
failed=0
number=0
for step in "${steps[@]}"; do
  number=$((number + 1))
  who="${step%%:*}" what="${step#*:}"
  log="$dir/logs/$name.$number-$who-$what.log"
  line="cd $checkout && bash ${script[$what]}"
  echo
  echo "== $number: $line (as $([ "$who" = user ] && echo "tester, with sudo" || echo root)) =="
  start=$SECONDS
  as_who "$who"
  # In the background, so that a signal to this script is acted on at once (the cleanup ends
  # the step).
  if [ "$what" = run ]; then
    (drive_show "$log" "${as[@]}" "$line" | tee "$log.shown"; exit "${PIPESTATUS[0]}") &
  else
    ("${as[@]}" "$line" < /dev/null 2>&1 | tee "$log"; exit "${PIPESTATUS[0]}") &
  fi
  status=0
  wait $! || status=$?
  if [ "$what" = run ]; then
    lines=$(wc -l < "$log.shown")
    rm -f "$log.shown"
  else
    lines=$(wc -l < "$log")
  fi
  [ "$status" -eq 0 ] || failed=1
  summary+=("$(printf '%-2d %-5s %-4s exit %-3d %5d s %6d lines' "$number" "$who" "$what" \
    "$status" $((SECONDS - start)) "$lines")")
  [ "$status" -eq 0 ] || break
done
echo
echo "== $release, $(git -C "$source_tree" rev-parse --short "$commit") (logs: $dir/logs/$name.*) =="
printf '%s\n' "${summary[@]}"
exit "$failed"
}
