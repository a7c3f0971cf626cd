# Shell functions for a private PVM daemon, sourced by the run and test scripts.
# pvm_start WORKDIR BINDIR [HOST [OTHER...]]: starts a daemon of its own (a fresh
# PVM_TMP) whose spawned tasks find the executable in BINDIR and run in WORKDIR, on
# every host alike; pvm_stop ends it (and with it the daemons of the other hosts). The
# daemon runs under HOST (default localhost; a name that the other hosts reach when
# there are others), and each OTHER host is then added to the virtual machine through
# PVM_RSH. The daemon's log, which holds everything the tasks wrote, is kept as
# PVMD_LOG (WORKDIR/pvml.<uid>) once the daemon has stopped, since PVM_TMP goes with the
# daemon.

pvm_start() {
  local work=$1 bin=$2 host=${3:-localhost} uid other added
  shift $(($# < 3 ? $# : 3))
  uid=$(id -u)
  export PVM_ALLOW_ROOT=1
  PVM_TMP=$(mktemp -d "${TMPDIR:-/tmp}/kestrane-pvm.XXXXXX")
  export PVM_TMP
  export PVM_EXPORT=TABLES3DDIR:EDTDIR
  PVMD_LOG="$work/pvml.$uid"
  rm -f "$PVMD_LOG"
  printf '* ep=%s wd=%s\n%s\n' "$bin" "$work" "$host" >"$PVM_TMP/hostfile"
  for other in "$@"; do printf '&%s\n' "$other" >>"$PVM_TMP/hostfile"; done
  # The daemon closes every descriptor up to the soft limit before it starts a task
  # (about 30 ms of CPU a task at a limit of 20000); no task needs more than 1024.
  (
    limit=$(ulimit -Sn)
    if [ "$limit" = unlimited ] || [ "$limit" -gt 1024 ]; then ulimit -Sn 1024; fi
    exec pvmd "-n$host" "$PVM_TMP/hostfile" </dev/null >"$PVM_TMP/pvmd.log" 2>&1
  ) &
  PVMD_PID=$!
  # The daemon is up once its address file exists (a fraction of a second); only a
  # daemon that ends, or hangs for minutes, has failed.
  local waited=0
  until [ -e "$PVM_TMP/pvmd.$uid" ]; do
    if ! kill -0 "$PVMD_PID" 2>/dev/null || [ $waited -ge 3000 ]; then
      echo "pvm_start: the PVM daemon did not start:" >&2
      cat "$PVM_TMP/pvmd.log" >&2
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  for other in "$@"; do
    added=$(echo "add $other" | pvm 2>&1) || true
    if ! grep -q "1 successful" <<<"$added"; then
      echo "pvm_start: the host $other cannot be added to the virtual machine:" >&2
      echo "$added" >&2
      return 1
    fi
  done
}

# A daemon still running (neither ended nor a zombie waiting to be reaped).
pvm_running() {
  local state
  { read -r _ _ state _ <"/proc/$1/stat"; } 2>/dev/null || return 1
  [ "$state" != Z ]
}

pvm_stop() {
  if [ -n "${PVMD_PID:-}" ]; then
    kill -TERM "$PVMD_PID" 2>/dev/null || true
    # A daemon now and then hangs in its SIGTERM handler (measured: once in some
    # dozens of stops); after 10 s it is killed, its directory goes below anyway.
    local waited=0
    while pvm_running "$PVMD_PID" && [ $waited -lt 500 ]; do
      sleep 0.02
      waited=$((waited + 1))
    done
    if pvm_running "$PVMD_PID"; then
      echo "pvm_stop: the PVM daemon did not end on SIGTERM within 10 s; it is killed" >&2
      kill -KILL "$PVMD_PID" 2>/dev/null || true
    fi
    wait "$PVMD_PID" 2>/dev/null || true
    PVMD_PID=
  fi
  if [ -n "${PVM_TMP:-}" ]; then
    if [ -e "$PVM_TMP/pvml.$(id -u)" ]; then
      mv -f "$PVM_TMP/pvml.$(id -u)" "$PVMD_LOG" || echo "pvm_stop: the daemon's log is lost" >&2
    fi
    rm -rf "$PVM_TMP"
    PVM_TMP=
  fi
  return 0
}
