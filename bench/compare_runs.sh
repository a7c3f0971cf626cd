#!/usr/bin/env bash
# Compares two sides, A and B, of one implant case statistically: two builds (two
# kestrane executables), two inputs, or one input with an environment that differs. Each
# side runs the case for 8 seed pairs (`Seed1`, `Seed2`; the seeds of the two sides
# differ), each run under a private PVM daemon of its own; then bench/compare_stats.py
# compares the range, straggle, skewness, kurtosis and back-scattered share of every
# implanted species, its depth profile and the damage profile ("Amorph1D.dat"), with a
# family-wise false-alarm rate of 5 %. Prints each statistic for both sides, the test,
# its p-value and a verdict; exits 0 when nothing differs, 1 when something does, 2 when
# a run fails or the settings are wrong. Run by hand, not by the test suite.
#   bench/compare_runs.sh INPUT_A [INPUT_B]   (INPUT_B defaults to INPUT_A)
#   COMPARE_BUILD_A, COMPARE_BUILD_B   kestrane executables  (default: build/release/kestrane,
#                                      built when missing)
#   COMPARE_ENV_A, COMPARE_ENV_B       NAME=VALUE words set for that side's master and
#                                      slaves (default: none); a side with tables of its own
#                                      gives TABLES3DDIR=DIR/ EDTDIR=DIR/ (tools/prepare_edtdir.sh)
#   COMPARE_IMPLANTS   ions of every run     (default: the input's NumberOfImplants)
#   COMPARE_SEEDS      seed pairs per side   (default: 8)
#   COMPARE_SEED_BASE  shifts every seed pair, for a repetition with other seeds (default: 0)
#   COMPARE_SLAVES     slaves of every run   (default: 2)
#   COMPARE_PARALLEL   runs at once, each with its own daemon (default: 2)
#   COMPARE_WORK       directory that keeps the runs (default: a temporary one, removed)
#   KESTRANE_TABLES    physics table directory (default: $HOME/.cache/kestrane/tables)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"

fail() {
  echo "compare_runs: $*" >&2
  exit 2
}
[ $# -ge 1 ] && [ $# -le 2 ] || fail "usage: $0 INPUT_A [INPUT_B]"
input_a=$(realpath "$1")
input_b=$(realpath "${2:-$1}")
implants=${COMPARE_IMPLANTS:-}
seeds=${COMPARE_SEEDS:-8}
seed_base=${COMPARE_SEED_BASE:-0}
slaves=${COMPARE_SLAVES:-2}
parallel=${COMPARE_PARALLEL:-2}
tables=${KESTRANE_TABLES:-$HOME/.cache/kestrane/tables}
for name in seeds seed_base slaves parallel; do
  [[ ${!name} =~ ^[0-9]+$ ]] || fail "$name must be a whole number, not '${!name}'"
done
[ -z "$implants" ] || [[ $implants =~ ^[1-9][0-9]*$ ]] || fail "COMPARE_IMPLANTS must be a positive number"
[ "$seeds" -ge 3 ] || fail "COMPARE_SEEDS must be at least 3"
[ "$slaves" -ge 1 ] && [ "$parallel" -ge 1 ] || fail "COMPARE_SLAVES and COMPARE_PARALLEL must be at least 1"

# One case only: the statistics are those of the run's last case.
for input in "$input_a" "$input_b"; do
  [ -f "$input" ] || fail "there is no input $input"
  if sed 's/#.*//' "$input" | grep -Eq '(^|[[:space:]])(NextSimulation|DoseSplitting)([[:space:]]|$)'; then
    fail "$input has more than one case (NextSimulation or DoseSplitting); give one case"
  fi
done

# The environment words of each side, checked so that none is more than NAME=VALUE.
read -r -a env_a <<<"${COMPARE_ENV_A:-}"
read -r -a env_b <<<"${COMPARE_ENV_B:-}"
for word in ${env_a[@]+"${env_a[@]}"} ${env_b[@]+"${env_b[@]}"}; do
  [[ $word =~ ^[A-Za-z_][A-Za-z0-9_]*=.*$ ]] || fail "'$word' in COMPARE_ENV_A or COMPARE_ENV_B is not NAME=VALUE"
done

default_build="$top/build/release/kestrane"
if [ -z "${COMPARE_BUILD_A:-}" ] || [ -z "${COMPARE_BUILD_B:-}" ]; then
  if [ ! -x "$default_build" ]; then
    cmake -S "$top" -B "$top/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$top/build/release" -j 3 --target kestrane >/dev/null
  fi
fi
build_a=$(realpath "${COMPARE_BUILD_A:-$default_build}")
build_b=$(realpath "${COMPARE_BUILD_B:-$default_build}")
for build in "$build_a" "$build_b"; do
  [ -x "$build" ] || fail "$build is not an executable"
done

export EDTDIR TABLES3DDIR
EDTDIR=$(bash "$top/tools/prepare_edtdir.sh" "$tables")
TABLES3DDIR=$EDTDIR

if [ -n "${COMPARE_WORK:-}" ]; then
  mkdir -p "$COMPARE_WORK"
  work=$(cd "$COMPARE_WORK" && pwd)
  keep=1
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/kestrane-compare.XXXXXX")
  keep=0
fi

# The input of one run, written to $4: input $1 with seed pair $2 $3, the ions of the
# comparison, every final position written ("Ion.SS.coordinates.dat") and no plots. The
# keywords given last are the ones that count.
run_input() {
  local ions
  ions=${implants:-$(sed 's/#.*//' "$1" | tr -s ' \t\r' '\n\n\n' |
    awk '$0 == "NumberOfImplants" { getline; n = $0 } END { print n }')}
  {
    sed 's/#.*//' "$1" | sed -E 's/(^|[[:space:]])NumberOfImplants[[:space:]]+[^[:space:]]+//g'
    echo
    echo "NumberOfImplants ${ions:-10}"
    echo "Seed1 $2 Seed2 $3"
    echo "ASCII On ShowHisto1D Off ShowDamage Off REShow Off"
  } >"$4"
  echo "${ions:-10}"
}

# Seed pair number $1 (from 1): spread over the generator's seed ranges.
seed_pair() {
  local i=$(($1 + seed_base))
  echo "$(((1000 + 1931 * i) % 31329)) $(((2000 + 2713 * i) % 30082))"
}

# One run in directory $1 of side $2 (A or B), with $3 slaves and $4 ions: the master's
# terminal in terminal.out, its error stream in terminal.err, its status in status.
run_one() {
  local dir=$1 side=$2 count=$3 build input master status start end
  local -a environment=()
  if [ "$side" = A ]; then
    build=$build_a
    environment=(${env_a[@]+"${env_a[@]}"})
  else
    build=$build_b
    environment=(${env_b[@]+"${env_b[@]}"})
  fi
  # The side's variables reach the slaves through the daemon, which passes its own
  # environment on to the tasks it starts.
  local word
  for word in ${environment[@]+"${environment[@]}"}; do export "${word?}"; done
  . "$top/scripts/pvm.sh"
  echo "localhost $count" >"$dir/load"
  master=
  trap '[ -n "$master" ] && kill -TERM "$master" 2>/dev/null; [ -n "$master" ] && wait "$master"; pvm_stop; exit 130' TERM INT
  pvm_start "$dir" "$(dirname "$build")"
  cd "$dir"
  start=$(date +%s.%N)
  "$build" run.in </dev/null >terminal.out 2>terminal.err &
  master=$!
  status=0
  wait "$master" || status=$?
  master=
  end=$(date +%s.%N)
  pvm_stop
  rm -f Drun.in/Ion.*.histo3D.*
  echo "$status" >status
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f\n", e - s }' >seconds
}

pids=()
stop_runs() {
  local pid
  for pid in ${pids[@]+"${pids[@]}"}; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in ${pids[@]+"${pids[@]}"}; do wait "$pid" 2>/dev/null || true; done
  pids=()
}
cleanup() {
  stop_runs
  [ "$keep" -eq 1 ] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A failed run ends the comparison: its messages are shown.
check_run() {
  local dir=$1
  if [ "$(cat "$dir/status" 2>/dev/null)" != 0 ]; then
    echo "compare_runs: the run in $dir ended with status $(cat "$dir/status" 2>/dev/null || echo '?'):" >&2
    tail -n 20 "$dir/terminal.err" >&2 || true
    keep=1
    echo "compare_runs: its files are kept in $dir (the slaves' messages in pvml.$(id -u))" >&2
    exit 2
  fi
}

# A short run of each side first, so that the tables it needs are computed once, not by
# every run at once.
for side in A B; do
  dir="$work/warmup_$side"
  mkdir -p "$dir"
  [ "$side" = A ] && input=$input_a || input=$input_b
  implants_saved=$implants
  implants=20
  run_input "$input" 1 1 "$dir/run.in" >/dev/null
  implants=$implants_saved
  (run_one "$dir" "$side" 1) || true
  check_run "$dir"
done

# The runs, A and B in turn, at most $parallel at once.
ions=
dirs_a=() dirs_b=()
started=$(date +%s)
for i in $(seq "$seeds"); do
  for side in A B; do
    [ "$side" = A ] && input=$input_a number=$i || input=$input_b number=$((i + seeds))
    dir="$work/${side}$i"
    mkdir -p "$dir"
    read -r s1 s2 < <(seed_pair "$number")
    ions=$(run_input "$input" "$s1" "$s2" "$dir/run.in")
    if [ "$side" = A ]; then dirs_a+=("$dir"); else dirs_b+=("$dir"); fi
    while [ ${#pids[@]} -ge "$parallel" ]; do
      done_pid=
      wait -n -p done_pid "${pids[@]}" || true
      running=()
      for pid in "${pids[@]}"; do [ "$pid" = "$done_pid" ] || running+=("$pid"); done
      pids=(${running[@]+"${running[@]}"})
    done
    (run_one "$dir" "$side" "$slaves") &
    pids+=($!)
  done
done
for pid in "${pids[@]}"; do wait "$pid" || true; done
pids=()
for dir in "${dirs_a[@]}" "${dirs_b[@]}"; do check_run "$dir"; done
elapsed=$(($(date +%s) - started))

describe_side() {  # describe_side BUILD INPUT ENV...
  local build=$1 input=$2
  shift 2
  printf '%s on %s' "$build" "$input"
  [ $# -gt 0 ] && printf ' with %s' "$*"
  echo
}
echo "# A: $(describe_side "$build_a" "$input_a" ${env_a[@]+"${env_a[@]}"})"
echo "# B: $(describe_side "$build_b" "$input_b" ${env_b[@]+"${env_b[@]}"})"
echo "# $seeds + $seeds runs of $ions ions, $slaves slaves each, $parallel at once:" \
  "${elapsed} s ($(date -u '+%Y-%m-%d %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg))"
[ "$keep" -eq 1 ] && echo "# runs kept in $work"
status=0
python3 "$top/bench/compare_stats.py" --input "$input_a" \
  --a "${dirs_a[@]}" --b "${dirs_b[@]}" || status=$?
exit $status
