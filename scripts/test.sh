#!/usr/bin/env bash
# Installs what the tests need, checks that the install list covers every command the build,
# the scripts and the tests run, and that the C++ files are formatted; builds everything, every
# compiler warning an error, checks it with clang-tidy and runs every test: the plain build, the
# install tree and the Debian package, a build without the test libraries, the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer,
# and the fuzzers: note strings for a minute, terminal key input and its byte reader for 45
# seconds; then the web page, built with emscripten, in headless Chromium and Firefox. Fails on
# the first failure. Run as root in another user's checkout, it gives what it made there to that user.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib-build.sh
trap give_back_to_owner EXIT
scripts/install-deps.sh --test
python3 scripts/check-deps.py
bash scripts/check-format.sh
jobs="${JOBS:-$(nproc)}"  # JOBS: fewer on a shared machine
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"

section() { printf '\n== %s ==\n' "$1"; }

section "build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMOR_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

section "clang-tidy"
JOBS="$jobs" bash scripts/tidy.sh

section "installing: the install tree and the Debian package"
bash scripts/check-package.sh build

section "building the program without GoogleTest and Google Benchmark"
plain_log="$(mktemp)"
cmake -S . -B build-plain -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMOR_WERROR=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON > "$plain_log"
grep -q "GoogleTest not found: the unit tests are skipped" "$plain_log"
grep -q "Google Benchmark not found: the benchmarks are skipped" "$plain_log"
rm "$plain_log"
cmake --build build-plain -j "$jobs" --target quillmor
build-plain/quillmor --version

# The sanitizers' reports name functions and lines.
export ASAN_SYMBOLIZER_PATH="$(command -v llvm-symbolizer)"

section "AddressSanitizer and UndefinedBehaviorSanitizer"
# verify_asan_link_order=0: the end-to-end tests preload their clock pinning.
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:verify_asan_link_order=0"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLMOR_SANITIZE=address,undefined \
  -DQUILLMOR_BENCH=OFF -DQUILLMOR_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"

section "ThreadSanitizer"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLMOR_SANITIZE=thread \
  -DQUILLMOR_BENCH=OFF -DQUILLMOR_WERROR=ON >/dev/null
cmake --build build-tsan -j "$jobs"
ctest --test-dir build-tsan --output-on-failure -L threads -j "$jobs"

section "fuzzing note strings for 60 seconds, terminal input for 30 and its reader for 15"
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMOR_FUZZ=ON \
  -DQUILLMOR_SANITIZE=address,undefined -DQUILLMOR_TESTS=OFF -DQUILLMOR_BENCH=OFF \
  -DQUILLMOR_WERROR=ON >/dev/null
cmake --build build-fuzz -j "$jobs" --target play_notes_fuzz key_decoder_fuzz key_sequence_reader_fuzz
mkdir -p build-fuzz/notes build-fuzz/keys build-fuzz/sequences
build-fuzz/fuzz/play_notes_fuzz -max_total_time=60 -max_len=512 -timeout=10 \
  -print_final_stats=1 build-fuzz/notes fuzz/seeds
build-fuzz/fuzz/key_decoder_fuzz -max_total_time=30 -max_len=256 -timeout=10 \
  -print_final_stats=1 build-fuzz/keys
build-fuzz/fuzz/key_sequence_reader_fuzz -max_total_time=15 -max_len=256 -timeout=10 \
  -print_final_stats=1 build-fuzz/sequences

section "the web page in headless Chromium"
QUILLMOR_WERROR=ON bash scripts/test-web.sh

section "all tests passed"
