#!/usr/bin/env bash
# The web page's tests in headless Chromium and Firefox: builds the site
# (scripts/build-web.sh), installs the tests' driver from npm (puppeteer-core, which drives the
# system's browsers and downloads none) and runs tests/web/*.test.mjs in Chromium, then in
# Firefox (over WebDriver BiDi; its sound test only with a sound server, which
# scripts/lib-pulse.sh starts where PulseAudio is installed). Needs the native build's web_expected
# (build/tests/web_expected, or QUILLMOR_WEB_EXPECTED), which writes what the page must show
# and sound, from the show run on the simulated machine.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib-build.sh
source scripts/lib-pulse.sh
bash scripts/build-web.sh
trap 'stop_pulse; give_back_to_owner' EXIT
export QUILLMOR_WEB_EXPECTED="${QUILLMOR_WEB_EXPECTED:-$PWD/build/tests/web_expected}"
cd tests/web
npm ci --no-audit --no-fund --loglevel=error
npm test --silent
start_pulse || true
npm run test:firefox --silent
