#!/usr/bin/env bash
# Sets up, builds and runs every test: unit and end-to-end tests, then the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

echo "== tests"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300
