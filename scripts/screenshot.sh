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

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
need=()
command -v Xvfb >/dev/null || need+=(xvfb)
for p in libx11-dev libxtst-dev zlib1g-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if ((${#need[@]})); then
  echo "Installing: ${need[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${need[@]}"
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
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

# Xvfb picks a free display and writes its number to the descriptor given.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

(cd world && SDL_VIDEODRIVER=x11 exec "$root/$build/Quarnby") >"$work/game.log" 2>&1 &
game_pid=$!

mkdir -p "$(dirname "$out")"
if ! "$build/tools/x11_shot" "$out" --title Quarnby --size 640 480 Right*8 Down*2; then
  cat "$work/game.log" >&2
  exit 1
fi
kill -0 "$game_pid" 2>/dev/null || { echo "the game ended early" >&2; cat "$work/game.log" >&2; exit 1; }
echo "wrote $out"
