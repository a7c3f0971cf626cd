# Sourced by the scripts that time or validate whole runs, from the project's top folder:
# builds the master into KESTRANE_BUILD (default build/release) as a release build and
# leaves its absolute path in $build, and exports EDTDIR and TABLES3DDIR for the physics
# tables cached in KESTRANE_TABLES (default $HOME/.cache/kestrane/tables).
build=${KESTRANE_BUILD:-build/release}
tables=${KESTRANE_TABLES:-$HOME/.cache/kestrane/tables}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target kestrane >/dev/null
build="$(cd "$build" && pwd)"

export EDTDIR TABLES3DDIR
EDTDIR=$(bash tools/prepare_edtdir.sh "$tables")
TABLES3DDIR=$EDTDIR
