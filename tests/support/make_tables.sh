#!/usr/bin/env bash
# Computes the physics tables that the tests read but do not test, once for the whole
# suite and before the tests that need them: a short run of the given kestrane
# executable under a private PVM daemon, whose slave computes every table that
# tables.in meets (the silicon density table, the pair tables and stopping caches of
# boron, fluorine and silicon in silicon) into DIRECTORY/TABLES3DDIR/ and
# DIRECTORY/EDTDIR/, then a second run, whose slave's start-up writes the unformatted
# form of the pair tables that the first generated during its jobs. Tables already there
# are read, not computed again, so several build trees can share one directory.
# Usage: tests/support/make_tables.sh KESTRANE DIRECTORY
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 KESTRANE DIRECTORY" >&2
  exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../.." && pwd)"
kestrane="$(realpath "$1")"
mkdir -p "$2/TABLES3DDIR"
export TABLES3DDIR EDTDIR
TABLES3DDIR="$(cd "$2/TABLES3DDIR" && pwd)/"
EDTDIR=$(bash "$top/tools/prepare_edtdir.sh" "$2/EDTDIR")

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrane-tables.XXXXXX")
. "$top/scripts/pvm.sh"
trap 'pvm_stop; rm -rf "$work"' EXIT
cp "$here/tables.in" "$work/"
echo "localhost 1" >"$work/load"
for run in 1 2; do
  pvm_start "$work" "$(dirname "$kestrane")"
  status=0
  (cd "$work" && "$kestrane" tables.in </dev/null >run.out 2>&1) || status=$?
  pvm_stop
  if [ $status -ne 0 ]; then
    echo "$0: run $run of tables.in ended with status $status:" >&2
    cat "$work/run.out" >&2
    echo "The log of its PVM daemon, with everything the slave wrote ($PVMD_LOG):" >&2
    cat "$PVMD_LOG" >&2
    exit 1
  fi
done
echo "Tables in $TABLES3DDIR and $EDTDIR"
ls "$TABLES3DDIR" "$EDTDIR" | grep -v '^N[0-9]*\.den$' || true
