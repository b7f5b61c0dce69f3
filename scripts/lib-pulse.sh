# Shared by the web scripts: a sound server of their own for Firefox, which plays no audio
# without one (its audio context stays suspended), where PulseAudio is installed and no
# server is set already: a null sink, paced by the clock like a sound card, on a socket in a
# folder of its own. Source it and call start_pulse; it sets QUILLMOR_PULSE_SERVER, which the
# web tests hand to Firefox only (Chromium keeps its own output), and stops the server on exit.
pulse_dir=""
pulse_pid=""
stop_pulse() {
  [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null && wait "$pulse_pid" 2>/dev/null || true
  [ -n "$pulse_dir" ] && rm -rf "$pulse_dir"
  pulse_pid=""
  pulse_dir=""
}
trap stop_pulse EXIT

# start_pulse: returns 1 (and says why) where there is no server to be had.
start_pulse() {
  if [ -n "${QUILLMOR_PULSE_SERVER:-}" ]; then return 0; fi
  if ! command -v pulseaudio > /dev/null; then
    echo "no PulseAudio (Debian's pulseaudio): Firefox's sound is left out" >&2
    return 1
  fi
  pulse_dir="$(mktemp -d)"
  mkdir "$pulse_dir/home"
  HOME="$pulse_dir/home" XDG_RUNTIME_DIR="$pulse_dir" pulseaudio -n --daemonize=no \
    --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
    --load="module-null-sink sink_name=quillmor rate=48000" \
    --load="module-native-protocol-unix socket=$pulse_dir/native auth-anonymous=1" \
    > "$pulse_dir/log" 2>&1 &
  pulse_pid=$!
  for _ in $(seq 100); do
    [ -S "$pulse_dir/native" ] && break
    sleep 0.05
  done
  if [ ! -S "$pulse_dir/native" ]; then
    echo "PulseAudio did not start: $(tail -3 "$pulse_dir/log")" >&2
    stop_pulse
    return 1
  fi
  export QUILLMOR_PULSE_SERVER="unix:$pulse_dir/native"
}
