#!/usr/bin/env bash
# The web page's figures in headless Chromium: navigation to the first drawn frame, the main
# thread's busy share at the key wait, the site's size (tests/web/figures.mjs); then what the
# page costs the whole browser, every process summed from /proc beside a still page's floor
# measured at the same time, over a display cycle and with the page hidden, with sound and
# muted (tests/web/cost.mjs), in Chromium and, where it is installed, Firefox. Builds the site
# first (scripts/build-web.sh). QUILLMOR_LOADS: how many loads time the first frame.
#   --memory  instead: 30 minutes with sound in Chromium, the memory of every process
#             (tests/web/memory.mjs; QUILLMOR_MINUTES)
#   --tones   instead: 10 minutes with sound in each browser, how late the tone changes reach
#             the wave (tests/web/tones.mjs; QUILLMOR_MINUTES)
# Firefox plays sound only through a sound server: scripts/lib-pulse.sh starts one where
# PulseAudio is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib-pulse.sh
what="${1:-figures}"
case "$what" in
  figures | --memory | --tones) ;;
  *) echo "usage: $0 [--memory | --tones]" >&2; exit 2 ;;
esac
bash scripts/build-web.sh > /dev/null
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error > /dev/null)
export QUILLMOR_WEB_EXPECTED="${QUILLMOR_WEB_EXPECTED:-$PWD/build/tests/web_expected}"
browsers=(chromium)
if command -v firefox-esr > /dev/null || command -v firefox > /dev/null || [ -n "${QUILLMOR_FIREFOX:-}" ]; then
  browsers+=(firefox)
  start_pulse || true
fi
case "$what" in
  figures)
    node tests/web/figures.mjs
    for browser in "${browsers[@]}"; do QUILLMOR_BROWSER=$browser node tests/web/cost.mjs; done
    ;;
  --memory) node tests/web/memory.mjs ;;
  --tones)
    for browser in "${browsers[@]}"; do QUILLMOR_BROWSER=$browser node tests/web/tones.mjs; done
    ;;
esac
