#!/usr/bin/env bash
# Times the whole run of the bundled example (boron into <100> silicon) under a private
# PVM daemon with 1, 2, 4 and 8 slaves, and prints the ions per second of each run, the
# parallel efficiency against one slave and the master's CPU time as a share of the
# slaves' (of the best run). The time is that of the whole run: start-up of the master
# and its slaves, every job and the result files.
#   BENCH_IMPLANTS   ions of the run                 (default: 800)
#   BENCH_SLAVES     slave counts to time            (default: "1 2 4 8")
#   BENCH_RUNS       runs per count, the best kept   (default: 1)
#   KESTRANE_BUILD   build directory                 (default: build/release)
#   KESTRANE_TABLES  physics table directory         (default: $HOME/.cache/kestrane/tables)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"

implants=${BENCH_IMPLANTS:-800}
counts=${BENCH_SLAVES:-"1 2 4 8"}
runs=${BENCH_RUNS:-1}

. bench/prepare_run.sh

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrane-bench.XXXXXX")
# The example with a given number of ions, written to $2.
example_with() {
  if grep -Eq 'NumberOfImplants[[:space:]]+[0-9]+' examples/boron_silicon.in; then
    sed -E "s/NumberOfImplants[[:space:]]+[0-9]+/NumberOfImplants $1/" examples/boron_silicon.in >"$2"
  else
    { cat examples/boron_silicon.in; echo "NumberOfImplants $1"; } >"$2"
  fi
}
example_with "$implants" "$work/bench.in"
# The warm-up needs only enough ions to start every table.
example_with 50 "$work/warmup.in"

# The plots of the example go to a virtual display when there is none, as in
# scripts/run-example.
. scripts/xvfb.sh
xvfb_start
. scripts/pvm.sh
cleanup() {
  pvm_stop
  xvfb_stop
  rm -rf "$work"
}
trap cleanup EXIT
pvm_start "$work" "$build"
cd "$work"

# CPU seconds of the daemon's ended tasks (the slaves), from its children's times.
slaves_cpu() {
  awk -v tick="$(getconf CLK_TCK)" '{ print ($16 + $17) / tick }' "/proc/$PVMD_PID/stat"
}

# One run with `load` asking for $1 slaves; prints its wall-clock seconds and the
# master's CPU time in percent of the slaves'.
run() {
  local input=${2:-bench.in}
  echo "localhost $1" >load
  local start end slaves
  slaves=$(slaves_cpu)
  start=$(date +%s.%N)
  if ! /usr/bin/time -f "%U %S" -o master.time "$build/kestrane" "$input" </dev/null >run.out 2>run.err; then
    echo "run_bench: the run with $1 slaves failed:" >&2
    cat run.err >&2
    exit 1
  fi
  end=$(date +%s.%N)
  xvfb_windows_end
  # The slaves are killed at the case end; the daemon has reaped them once none is left.
  for _ in $(seq 200); do
    [ "$(pgrep -c -P "$PVMD_PID")" -eq 0 ] && break
    sleep 0.05
  done
  read -r user system <master.time
  awk -v s="$start" -v e="$end" -v u="$user" -v y="$system" -v a="$slaves" -v b="$(slaves_cpu)" \
    'BEGIN { printf "%.3f %.2f\n", e - s, 100 * (u + y) / (b - a) }'
}

# The first run computes the physics tables that are missing; it is not timed.
echo "# warm-up run (tables are computed or read once)"
run 1 warmup.in >/dev/null

echo "# $implants ions of examples/boron_silicon.in, $(nproc) cores"
printf '%8s %12s %12s %12s %12s\n' slaves seconds "ions/s" efficiency "master CPU %"
base=
for n in $counts; do
  best=
  for _ in $(seq "$runs"); do
    read -r t share < <(run "$n")
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then
      best=$t
      master=$share
    fi
  done
  rate=$(awk -v i="$implants" -v t="$best" 'BEGIN { printf "%.1f", i / t }')
  [ -z "$base" ] && base=$(awk -v r="$rate" -v n="$n" 'BEGIN { print r / n }')
  efficiency=$(awk -v r="$rate" -v b="$base" -v n="$n" 'BEGIN { printf "%.2f", r / (b * n) }')
  printf '%8s %12s %12s %12s %12s\n' "$n" "$best" "$rate" "$efficiency" "$master"
done
