#!/usr/bin/env bash
# The game in a web browser: builds the page into build-web/ with Debian's emscripten
# (installed with apt-get where it is missing), then
#   bash scripts/web.sh            serves build-web/page on 127.0.0.1 at a free port it prints
#   bash scripts/web.sh --build    stops after building
#   bash scripts/web.sh --test     runs the browser tests in headless Chromium against the
#                                  desktop game's frames from build/ (scripts/setup.sh makes it),
#                                  and the page against the installed map editor's server
#   bash scripts/web.sh --measure  prints frames per second, the tile pass, the files' sizes
#                                  and the time to the first frame
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-serve}

packages=(emscripten)
[ "$mode" = serve ] || [ "$mode" = --build ] || packages+=(chromium python3-websocket)
source scripts/packages.sh
install_missing "${packages[@]}"

# Debian's node does not look in Debian's module folder, where emscripten's acorn is.
export NODE_PATH=/usr/share/nodejs
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release -DQUARNBY_WERROR=ON >/dev/null
# At most six jobs: the machines these run on are shared.
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))
cmake --build build-web -j"$jobs"
if grep -q quarnby_sdl build-web/CMakeFiles/TargetDirectories.txt; then
  echo "the browser build must not build the SDL backend" >&2
  exit 1
fi

if [ "$mode" = --test ] || [ "$mode" = --measure ]; then
  [ -f build/CMakeCache.txt ] || bash scripts/setup.sh
fi

case "$mode" in
  --build) ;;
  --test)
    cmake --build build -j"$jobs" --target quarnby_web_reference
    # The real desktop program's frames too, where the end-to-end harness (Xvfb) is built.
    desktop_check=()
    targets=$(cmake --build build --target help)
    if grep -q quarnby_web_desktop_check <<<"$targets"; then
      cmake --build build -j"$jobs" --target quarnby_web_desktop_check
      desktop_check=(build/tests/web/quarnby_web_desktop_check)
    fi
    /usr/bin/python3 tests/web/test_page.py build-web/page build/tests/web/quarnby_web_reference world \
      "${desktop_check[@]}"
    /usr/bin/python3 tests/web/test_editor_server.py build-web/page ;;
  --measure)
    cmake --build build -j"$jobs" --target quarnby_bench
    /usr/bin/python3 tests/web/measure.py build-web/page build/bench/quarnby_bench ;;
  serve)
    echo "Open the address below in a browser; Ctrl+C stops the server."
    exec /usr/bin/python3 platform/web/page_server.py build-web/page ;;
  *) echo "usage: $0 [--build|--test|--measure]" >&2; exit 2 ;;
esac
