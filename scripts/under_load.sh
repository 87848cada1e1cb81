#!/usr/bin/env bash
# Runs a command on a few processor cores that busy loops keep fully loaded, as on a busy CI
# machine; the end-to-end tests must pass so. Runs it again and again, stopping at the first
# failure, and says how many runs passed in a row and how long each took.
# Usage: scripts/under_load.sh [-c CORES] [-l LOOPS] [-n RUNS] COMMAND [ARGUMENTS...]
#   -c CORES  the cores for the command and the loops, a taskset list (default 0,1)
#   -l LOOPS  busy loops on each of those cores (default 1)
#   -n RUNS   how many runs (default 1)
# For example, the end-to-end tests five times on two loaded cores:
#   bash scripts/under_load.sh -c 0,1 -n 5 ctest --test-dir build -L e2e -j2
set -euo pipefail
cores=0,1 loops=1 runs=1
while getopts c:l:n: option; do
  case $option in
    c) cores=$OPTARG ;;
    l) loops=$OPTARG ;;
    n) runs=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || { sed -n '5,9p' "$0" >&2; exit 2; }

busy=()
stop_loops() { [ ${#busy[@]} -eq 0 ] || kill "${busy[@]}" 2>/dev/null || true; }
trap stop_loops EXIT
# LOOPS loops on each core, each pinned to its core; the list may hold ranges (0-3).
IFS=, read -ra parts <<<"$cores"
for part in "${parts[@]}"; do
  first=${part%-*} last=${part#*-}
  for ((core = first; core <= last; core++)); do
    for ((i = 0; i < loops; i++)); do
      taskset -c "$core" bash -c 'while :; do :; done' &
      busy+=($!)
    done
  done
done

passed=0
for ((run = 1; run <= runs; run++)); do
  started=$SECONDS
  if taskset -c "$cores" "$@"; then
    passed=$((passed + 1))
    echo "== run $run passed in $((SECONDS - started)) s"
  else
    echo "== run $run failed after $((SECONDS - started)) s"
    break
  fi
done
echo "== $passed of $runs runs passed in a row on cores $cores with ${#busy[@]} busy loops"
[ "$passed" -eq "$runs" ]
