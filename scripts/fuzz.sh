#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) into
# build-fuzz/ and runs every target at once for a bounded time. Fails on a crash, a leak, a
# timeout or running out of memory; the input that did it is kept in build-fuzz/artifacts/.
# Usage: scripts/fuzz.sh [SECONDS [WORKERS]]
#   SECONDS  seconds per target, else $FUZZ_SECONDS, else 60.
#   WORKERS  fuzzing processes per target, else $FUZZ_JOBS, else 1. The workers of a target
#            share its corpus (build-fuzz/corpus/TARGET, kept between runs), each with its own
#            log (build-fuzz/logs/TARGET.N.log); the summary adds up their executions and
#            gives the coverage of the corpus they made together.
# A longer campaign, e.g. ten minutes per target with two workers each (six processes):
#   FUZZ_SECONDS=600 FUZZ_JOBS=2 bash scripts/fuzz.sh
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-${FUZZ_SECONDS:-60}}
workers=${2:-${FUZZ_JOBS:-1}}
if ! [[ $seconds =~ ^[1-9][0-9]*$ && $workers =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/fuzz.sh [SECONDS [WORKERS]] (positive whole numbers)" >&2
  exit 2
fi
jobs=$(nproc)
build=$PWD/build-fuzz  # absolute: the world target changes its current directory

targets=(bmp textfile world check)
declare -A max_len=([bmp]=8192 [textfile]=1024 [world]=4096 [check]=4096)
declare -A seeds=([bmp]=$PWD/fuzz/corpus/bmp [textfile]=$PWD/fuzz/corpus/text [world]=$PWD/fuzz/corpus/world [check]=$PWD/fuzz/corpus/world)
declare -A dict=([bmp]=$PWD/fuzz/bmp.dict [textfile]=$PWD/fuzz/text.dict [world]=$PWD/fuzz/world.dict [check]=$PWD/fuzz/world.dict)
declare -A regressions=([bmp]='bmp-*' [textfile]='text-*' [world]='world-*' [check]='world-*')

echo "== fuzz: build"
# Warnings are errors in the g++ builds; clang warns of other things, which must not stop fuzzing.
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUARNBY_FUZZ=ON -DQUARNBY_TESTS=OFF -DQUARNBY_BENCH=OFF -DQUARNBY_WERROR=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]/#/fuzz_}"
# The fuzz targets build on the core and the game alone.
executables=$(printf '%s;' "${targets[@]/#/$build/fuzz/fuzz_}")
cmake -DSOURCE_DIR="$PWD" -DEXECUTABLES="${executables%;}" -P tests/check_layers.cmake

# Extra seeds that other parts of the tree provide once they exist.
extra="$build/seeds"
rm -rf "$extra"
for t in "${targets[@]}"; do mkdir -p "$extra/$t"; done
if [ -f world/Item.db ] && [ -f world/World.map ]; then
  { cat world/Item.db; printf '\xff\xff'; cat world/World.map; } >"$extra/world/sample-world"
  cp "$extra/world/sample-world" "$extra/check/"
  cp world/Item.db world/World.map "$extra/textfile/"
fi
for set in g q b; do  # the BMP Suite's pictures; ref/ holds decoded pixels, not BMP files
  if [ -d "tests/data/bmpsuite/$set" ]; then cp -r "tests/data/bmpsuite/$set" "$extra/bmp/$set"; fi
done
for t in "${targets[@]}"; do
  for f in tests/data/regressions/${regressions[$t]}; do
    if [ -f "$f" ]; then cp "$f" "$extra/$t/"; fi
  done
done

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# One fuzzing process of target $1, worker $2; its status goes to logs/TARGET.N.rc.
run_worker() {
  local t=$1 n=$2 corpus="$build/corpus/$1" artifacts="$build/artifacts/$1/"
  set +e
  "$build/fuzz/fuzz_$t" "$corpus" "${seeds[$t]}" "$extra/$t" -dict="${dict[$t]}" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="${max_len[$t]}" \
    -artifact_prefix="$artifacts" -print_final_stats=1 >"$build/logs/$t.$n.log" 2>&1
  echo $? >"$build/logs/$t.$n.rc"
}

echo "== fuzz: ${seconds} s per target, ${workers} worker(s) each"
rm -rf "$build/logs"
mkdir -p "$build/logs"
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
  for ((n = 1; n <= workers; n++)); do run_worker "$t" "$n" & done
done
wait

failed=0
for t in "${targets[@]}"; do
  runs=0 status=0
  for ((n = 1; n <= workers; n++)); do
    log="$build/logs/$t.$n.log"
    rc=$(cat "$build/logs/$t.$n.rc")
    got=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    runs=$((runs + ${got:-0}))
    if [ "$rc" != 0 ]; then
      status=$rc
      echo "---- fuzz_$t worker $n failed (exit $rc); the input is in $build/artifacts/$t/; end of its log:"
      tail -n 60 "$log"
    fi
  done
  # The coverage of the corpus the workers made together: one pass over it, no mutation.
  last=$("$build/fuzz/fuzz_$t" "$build/corpus/$t" -runs=0 -max_len="${max_len[$t]}" 2>&1 |
    grep -E '^#[0-9]+' | tail -n 1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\) ft: \([0-9]*\) corp: \([0-9]*\/[^ ]*\).*/cov \1, features \2, corpus \3/p' <<<"$last")
  findings=$(find "$build/artifacts/$t" -type f | wc -l)
  echo "fuzz_$t: exit $status, $runs runs in $workers worker(s), ${cov:-no coverage line}, $findings finding(s) in artifacts"
  if [ "$status" != 0 ]; then failed=1; fi
done
exit "$failed"
