# Shared by the scripts that build in the checkout: a step whose output is shown only when it
# fails, and the checkout's files given back to its owner after a run as root. Source it from
# the checkout's top folder.
checkout_root="$PWD"

# quietly WHAT COMMAND...: runs the command with its output kept aside (in $quiet_output once it
# has passed); when it fails, shows that output, from its first failed build step where there
# is one, says that WHAT failed and exits.
quietly() {
  local what="$1" log
  shift
  log="$(mktemp --tmpdir quillmor-build.XXXXXX.log)"
  if ! "$@" > "$log" 2>&1; then
    if grep -q '^FAILED: ' "$log"; then sed -n '/^FAILED: /,$p' "$log" >&2; else cat "$log" >&2; fi
    rm -f "$log"
    echo "$what failed" >&2
    exit 1
  fi
  quiet_output="$(cat "$log")"
  rm -f "$log"
}

# built_something: whether the last quiet build had anything to do.
built_something() { ! grep -q '^ninja: no work to do' <<< "$quiet_output"; }

# give_back_to_owner: run as root in a checkout that belongs to another user (`sudo bash
# scripts/test.sh`), what the run made there (build folders, node_modules) is given to that
# user, so that the user's own runs can go on with it.
give_back_to_owner() {
  [ "$(id -u)" -eq 0 ] || return 0
  local owner
  owner="$(stat -c %u:%g "$checkout_root")"
  [ "$owner" != 0:0 ] || return 0
  find "$checkout_root" -xdev \! -uid "${owner%:*}" -exec chown -h "$owner" {} + 2>/dev/null || true
}
