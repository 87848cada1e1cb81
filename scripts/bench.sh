#!/usr/bin/env bash
# Sets up, builds and runs the benchmarks on the sample world in two programs. quarnby_bench
# needs no window: the tile pass and a whole frame against the floor of reading the same files,
# and the BMP reader on each picture form. quarnby_bench_sdl runs the tile pass, its floor and a
# plain SDL pass side by side, and the present step into a window on a private Xvfb (left out
# when Xvfb is missing and no display is set). Arguments go to both programs, e.g.
#   bash scripts/bench.sh --benchmark_filter=DrawMap
# QUARNBY_BUILD_DIR picks another, already configured or new, build folder (default: build,
# which scripts/setup.sh makes after installing what the machine lacks).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QUARNBY_BUILD_DIR:-build}
if [ "$build" = build ]; then
  bash scripts/setup.sh
elif [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARNBY_WERROR=ON >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target quarnby_bench quarnby_bench_sdl Quarnby x11_shot

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if command -v Xvfb >/dev/null; then
  source scripts/xvfb.sh
  start_xvfb "$work" || echo "Xvfb did not start; the present step runs only if DISPLAY is set" >&2
fi

echo "cores: $(nproc), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), kernel $(uname -r)"
# Repetitions interleaved at random, so that a machine busy for a while slows every
# benchmark alike; the ratios at the end of each program's run are taken from its medians.
options=(--benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
         --benchmark_report_aggregates_only=true)
echo "== without a window"
"$build/bench/quarnby_bench" "${options[@]}" "$@"
echo "== beside SDL"
SDL_VIDEODRIVER=x11 "$build/bench/quarnby_bench_sdl" "${options[@]}" "$@"

# Peak resident size of the program itself, active and drawing for a few seconds, on the
# sample world and on the made world of 256-pixel pictures (needs the display and GNU time).
root=$(pwd)
if [ -n "${DISPLAY:-}" ] && [ -x /usr/bin/time ] && [ -x "$build/tools/x11_shot" ]; then
  for folder in world "$build/bench/worlds/256px_121files" "$build/bench/worlds/4000px_1file"; do
    [ -f "$folder/World.map" ] || continue
    (cd "$folder" && SDL_VIDEODRIVER=x11 exec /usr/bin/time -f "%M" -o "$work/rss" "$root/$build/Quarnby") \
      >/dev/null 2>&1 &
    game=$!
    "$build/tools/x11_shot" "$work/shot.png" --title Quarnby Right*4 >/dev/null 2>&1 || true
    sleep 3
    pkill -TERM -P "$game" 2>/dev/null || true
    wait "$game" 2>/dev/null || true
    echo "peak resident size, $folder: $(tail -n1 "$work/rss" | awk '{printf "%.1f", $1 / 1024}') MB"
  done
fi
