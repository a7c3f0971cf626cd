#!/usr/bin/env bash
# Times the master alone: stand-in slaves (bench/stand_in_slave.cpp) answer every reply
# at once with the next job in the real messages, so that the run's pace is the
# master's. B 1 keV into amorphous silicon, default REInterval, no plots. For each job
# count it prints the merged jobs per second and the master's CPU per job (both without
# the start-up, taken from a run of one job), its memory per merged job (growth of the
# resident set) and its maximum resident set (as /usr/bin/time reports it). With perf
# on PATH it then profiles each run and splits the master's CPU per job into its steps:
# receive, unpack, merge, reply, periodic output and terminal line (the ion lines,
# written to a file here).
#   BENCH_JOBS       job counts                       (default: "10000 100000 1000000")
#   BENCH_SLAVES     stand-in slaves                  (default: 4)
#   BENCH_PROFILE    0 to skip the profiles           (default: 1)
#   KESTRANE_BUILD   build directory                  (default: build/release)
#   KESTRANE_TABLES  physics table directory          (default: $HOME/.cache/kestrane/tables)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"

jobs=${BENCH_JOBS:-"10000 100000 1000000"}
slaves=${BENCH_SLAVES:-4}
profile=${BENCH_PROFILE:-1}
build=${KESTRANE_BUILD:-build/release}
tables=${KESTRANE_TABLES:-$HOME/.cache/kestrane/tables}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 3 --target kestrane kestrane_stand_in_slave >/dev/null
build="$(cd "$build" && pwd)"
if [ ! -x "$build/bench/kestrane_stand_in_slave" ]; then
  echo "master_bench: the stand-in slave is not built (bench/ needs Google Benchmark)" >&2
  exit 1
fi

export EDTDIR TABLES3DDIR
EDTDIR=$(bash tools/prepare_edtdir.sh "$tables")
TABLES3DDIR=$EDTDIR

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrane-master-bench.XXXXXX")
# The daemon spawns the master's program name, "kestrane", from here: the stand-in.
mkdir "$work/programs"
ln -s "$build/bench/kestrane_stand_in_slave" "$work/programs/kestrane"
. scripts/pvm.sh
cleanup() {
  pvm_stop
  rm -rf "$work"
}
trap cleanup EXIT
pvm_start "$work" "$work/programs"
cd "$work"
echo "localhost $slaves" >load

input() {
  cat <<IN
Atom B 5 11.009 519
Atom Si 14 28.086 519
ENERGY 1000 Tha 0 Phi 0 Dose 1e13
NumberOfImplants $1
Seed1 11 Seed2 22
XTal 2 6 0 0 0 15
XTal 2 6 0.25 0.25 0.25 15
Amorphous 2
HSTFile[ B_Si. ]
IN
}

# One run of the master (argv[0] "kestrane") with $1 jobs, optionally under perf
# ($2: its data file); prints "elapsed user system maxrss_kB".
run() {
  input "$1" >bench.in
  local prefix=()
  [ -n "${2:-}" ] && prefix=(perf record -q -F 499 --call-graph dwarf,8192 -o "$2" --)
  if ! /usr/bin/time -f "%e %U %S %M" -o time.txt "${prefix[@]}" \
    bash -c 'exec -a kestrane "$0" bench.in' "$build/kestrane" </dev/null >run.out 2>run.err; then
    echo "master_bench: the run of $1 jobs failed:" >&2
    cat run.err >&2
    exit 1
  fi
  tail -n 1 time.txt
}

# Steps of the master's job, from the frames of each profiled sample: the first rule
# that a frame of the sample matches names its step. Samples in the kernel come without
# the program's frames: they are named by their system call (reads and waits receive,
# writes to a socket reply, file operations are the periodic files, page faults the
# growing sample lists of the merge); "kernel" is the rest (scheduling, interrupts).
# The samples of the merge loop are shared out over the CPU per job of the run without
# the profiler ($2, in us).
split() {
  perf script -F ip,sym,dso -i "$1" 2>/dev/null | awk -v cpu="$2" '
    function classify(   s) {
      s = stack
      if (s ~ /RunMaster/) {
        if (s ~ /PeriodicOutput/) return "periodic"
        if (s ~ /PrintIonLine|TerminalFlush/) return "terminal"
        if (s ~ /pvm_upk|Unpack|ReceiveIons/) return "unpack"
        if (s ~ /pvm_trecv|pvm_recv|pvm_nrecv|NextMessage|pvm_bufinfo|pvm_freebuf/) return "receive"
        if (s ~ /[^a-zA-Z]Reply|pvm_send|pvm_initsend|pvm_pk|PackDepths|PackHisto/) return "reply"
        if (s ~ /CollectIonResults|EndJob|AddSample/) return "merge"
        if (s ~ /MergeJobs/) return "loop"
        return "start-up and end"
      }
      if (s !~ /kernel\.kallsyms/) return "start-up and end"
      if (s ~ /ksys_write|sys_write|sys_sendto/) return s ~ /sock_|tcp_|unix_stream/ ? "reply" : "periodic"
      if (s ~ /pselect|sys_select|sys_poll|ksys_read|sys_read|sys_recv/) return "receive"
      if (s ~ /sys_rename|sys_close|sys_openat|sys_fchmod|sys_unlink|sys_umask|sys_newfstatat/) return "periodic"
      if (s ~ /asm_exc_page_fault/) return "merge"
      if (s ~ /sys_execve|sys_mmap|sys_munmap|sys_bind|sys_exit|sys_connect|sys_accept/) return "start-up and end"
      return "kernel"
    }
    function flush() { if (stack != "") { n[classify()]++; total++ } stack = "" }
    /^[[:space:]]*$/ { flush(); next }
    { stack = stack " " $0 }
    END {
      flush()
      loop = total - n["start-up and end"]
      split("receive unpack merge reply periodic terminal loop kernel", steps, " ")
      for (i = 1; i <= 8; i++) {
        k = steps[i]
        printf "   %-9s %7.2f us/job (%4.1f %%)\n", k, cpu * n[k] / loop, 100 * n[k] / loop
      }
    }'
}

read -r e1 u1 s1 m1 < <(run 1)
echo "# master alone, $slaves stand-in slaves, B 1 keV into amorphous Si, $(nproc) cores;"
echo "# start-up (a run of one job): ${e1} s, $(awk -v u="$u1" -v s="$s1" 'BEGIN { print u + s }') s CPU"
printf '%10s %12s %14s %14s %12s %12s\n' jobs "jobs/s" "CPU us/job" "bytes/job" "max RSS MB" "master s"
declare -A perjob
for n in $jobs; do
  read -r e u s m < <(run "$n")
  perjob[$n]=$(awk -v n="$n" -v u="$u" -v s="$s" -v u1="$u1" -v s1="$s1" 'BEGIN { print (u + s - u1 - s1) / n * 1e6 }')
  awk -v n="$n" -v e="$e" -v u="$u" -v s="$s" -v m="$m" -v e1="$e1" -v u1="$u1" -v s1="$s1" -v m1="$m1" \
    'BEGIN { printf "%10d %12.0f %14.1f %14.0f %12.1f %12.2f\n", n, n / (e - e1), (u + s - u1 - s1) / n * 1e6, (m - m1) * 1024 / n, m / 1024, e }'
done
if [ "$profile" != 0 ] && command -v perf >/dev/null; then
  echo "# per-job split of the master's CPU (perf samples)"
  for n in $jobs; do
    run "$n" "$work/perf.data" >/dev/null
    echo " $n jobs:"
    split "$work/perf.data" "${perjob[$n]}"
    rm -f "$work/perf.data"
  done
fi
