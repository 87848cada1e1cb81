#!/usr/bin/env bash
# Sets up, builds and runs every test: unit and end-to-end tests, then the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, then each fuzz target for a bounded time
# (FUZZ_SECONDS per target, default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

echo "== tests"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
started=$SECONDS
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARNBY_SANITIZE=ON -DQUARNBY_WERROR=ON \
  -DQUARNBY_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
# Any report fails its test: the build stops at the first error, and a leak found at exit
# gives a non-zero status. The suppressions cover a library of the window system only.
ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1 \
LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 300
echo "sanitizer build and run: $((SECONDS - started)) s"

echo "== fuzzing"
bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
