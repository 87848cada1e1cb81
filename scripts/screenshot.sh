#!/usr/bin/env bash
# Runs the game on the sample world on a virtual X display, walks the knight a few steps and
# saves the window's 640 x 480 view as docs/screenshot.png (or the file given).
#   scripts/screenshot.sh [OUT.png]
# QUARNBY_BUILD_DIR picks the build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=${1:-docs/screenshot.png}
build=${QUARNBY_BUILD_DIR:-build}

if [ "$build" = build ]; then
  bash scripts/setup.sh
elif [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARNBY_WERROR=ON >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target Quarnby x11_shot

work=$(mktemp -d)
xvfb_pid=""
game_pid=""
cleanup() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source scripts/xvfb.sh
start_xvfb "$work" || { echo "Xvfb did not start" >&2; exit 1; }

(cd world && SDL_VIDEODRIVER=x11 exec "$root/$build/Quarnby") >"$work/game.log" 2>&1 &
game_pid=$!

mkdir -p "$(dirname "$out")"
if ! "$build/tools/x11_shot" "$out" --title Quarnby --size 640 480 Right*8 Down*2; then
  cat "$work/game.log" >&2
  exit 1
fi
kill -0 "$game_pid" 2>/dev/null || { echo "the game ended early" >&2; cat "$work/game.log" >&2; exit 1; }
echo "wrote $out"
