#!/usr/bin/env bash
# The web page's figures in headless Chromium: navigation to the first drawn frame, the main
# thread's busy share at the key wait and over a display cycle, and the site's size. Builds the
# site first (scripts/build-web.sh). QUILLMOR_LOADS: how many loads time the first frame.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-web.sh > /dev/null
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error > /dev/null)
node tests/web/figures.mjs
