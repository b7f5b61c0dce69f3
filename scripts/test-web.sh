#!/usr/bin/env bash
# The web page's tests in headless Chromium: builds the site (scripts/build-web.sh), installs
# the tests' driver from npm (puppeteer-core, which drives the system's Chromium and downloads
# no browser) and runs tests/web/*.test.mjs. Needs the native build's web_expected
# (build/tests/web_expected, or QUILLMOR_WEB_EXPECTED), which writes what the page must show
# and sound, from the show run on the simulated machine.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib-build.sh
bash scripts/build-web.sh
trap give_back_to_owner EXIT
export QUILLMOR_WEB_EXPECTED="${QUILLMOR_WEB_EXPECTED:-$PWD/build/tests/web_expected}"
cd tests/web
npm ci --no-audit --no-fund --loglevel=error
npm test --silent
