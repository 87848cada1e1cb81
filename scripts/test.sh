#!/usr/bin/env bash
# Sets up, builds and runs every test: unit and end-to-end tests, once more with batched file
# reading turned off, then the same suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# built with g++ and with clang, then each fuzz target for a bounded time (FUZZ_SECONDS per
# target, default 60), then the browser build in headless Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

echo "== tests"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300

# The same suite with every file read on its own, as where io_uring is not available, so
# that the synchronous path is tested end to end too.
echo "== tests with batched reading turned off (QUARNBY_SYNC_READS=1)"
QUARNBY_SYNC_READS=1 ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300

# Built with g++ and again with clang, whose UndefinedBehaviorSanitizer also checks pointer
# arithmetic (-fsanitize=pointer-overflow); neither builds the benchmarks.
# Usage: sanitized_run FOLDER NAME [CMAKE ARGUMENTS...]
sanitized_run() {
  local build=$1 compiler=$2
  shift 2
  echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer, $compiler"
  local started=$SECONDS
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARNBY_SANITIZE=ON -DQUARNBY_WERROR=ON \
    -DQUARNBY_BENCH=OFF "$@" >/dev/null
  cmake --build "$build" -j"$jobs"
  # Any report fails its test: the build stops at the first error, and a leak found at exit
  # gives a non-zero status. The suppressions cover a library of the window system only.
  ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1 \
  LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 300
  echo "sanitizer build and run, $compiler: $((SECONDS - started)) s"
}
sanitized_run build-asan g++
sanitized_run build-asan-clang clang -DCMAKE_CXX_COMPILER=clang++-14

echo "== fuzzing"
bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"

echo "== the browser build in headless Chromium"
started=$SECONDS
QUARNBY_REQUIRE_BROWSER=1 bash scripts/web.sh --test
echo "browser build and tests: $((SECONDS - started)) s"
