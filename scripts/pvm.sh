# Shell functions for a private PVM daemon, sourced by the run and test scripts.
# pvm_start WORKDIR BINDIR: starts a daemon of its own (PVM_TMP under WORKDIR) whose
# spawned tasks find the executable in BINDIR and run in WORKDIR; pvm_stop ends it.

pvm_start() {
  local work=$1 bin=$2
  export PVM_ALLOW_ROOT=1
  PVM_TMP=$(mktemp -d "${TMPDIR:-/tmp}/kestrane-pvm.XXXXXX")
  export PVM_TMP
  export PVM_EXPORT=TABLES3DDIR:EDTDIR
  printf '* ep=%s wd=%s\nlocalhost\n' "$bin" "$work" >"$PVM_TMP/hostfile"
  pvmd -nlocalhost "$PVM_TMP/hostfile" </dev/null >"$PVM_TMP/pvmd.log" 2>&1 &
  PVMD_PID=$!
  local uid waited=0
  uid=$(id -u)
  until [ -e "$PVM_TMP/pvmd.$uid" ]; do
    if ! kill -0 "$PVMD_PID" 2>/dev/null || [ $waited -ge 100 ]; then
      echo "pvm_start: the PVM daemon did not start:" >&2
      cat "$PVM_TMP/pvmd.log" >&2
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
}

pvm_stop() {
  if [ -n "${PVMD_PID:-}" ]; then
    kill -TERM "$PVMD_PID" 2>/dev/null || true
    wait "$PVMD_PID" 2>/dev/null || true
    PVMD_PID=
  fi
  [ -n "${PVM_TMP:-}" ] && rm -rf "$PVM_TMP"
  return 0
}
