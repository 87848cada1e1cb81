#!/usr/bin/env bash
# Installs what this machine lacks (Debian 12) and builds into build/.
#   setup.sh play   only what building and running the game needs; builds the game alone
#   setup.sh        everything the tests, benchmarks, fuzzing and the package need; builds the
#                   browser page (build-web/page, for the package's map editor), then all
# QUARNBY_JOBS sets the parallel build jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
purpose=${1:-all}

# One list per purpose: a package goes into the list of the first command that needs it.
# Building and running the game: compiler, build tools, the libraries the game links (liburing
# for batched reading) and the message boxes' font.
play_packages=(g++ cmake make pkg-config libsdl2-dev libsdl2-ttf-dev libfontconfig-dev fonts-dejavu-core
               libx11-dev libpng-dev liburing-dev)
# Tests, benchmarks, fuzzing and the Debian package (end-to-end tests under Xvfb and a window
# manager, libFuzzer's runtime, the desktop entry's and metainfo's validators, shlibdeps, and
# ss for the page server's listen backlog).
test_packages=(libgtest-dev libbenchmark-dev xvfb libxtst-dev openbox clang-14 libclang-rt-14-dev
               desktop-file-utils appstream dpkg-dev iproute2)
# The browser build and its tests in headless Chromium.
test_packages+=(emscripten chromium python3-websocket)

case "$purpose" in
  play) packages=("${play_packages[@]}") ;;
  all) packages=("${play_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: scripts/setup.sh [play]" >&2; exit 2 ;;
esac

source scripts/packages.sh
install_missing "${packages[@]}"

jobs=${QUARNBY_JOBS:-$(nproc)}
if [ "$purpose" = play ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARNBY_WERROR=ON \
    -DQUARNBY_TESTS=OFF -DQUARNBY_BENCH=OFF >/dev/null
  cmake --build build -j"$jobs" --target Quarnby
else
  bash scripts/web.sh --build
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARNBY_WERROR=ON \
    -DQUARNBY_TESTS=ON -DQUARNBY_BENCH=ON -DQUARNBY_PAGE="$PWD/build-web/page" >/dev/null
  cmake --build build -j"$jobs"
fi
