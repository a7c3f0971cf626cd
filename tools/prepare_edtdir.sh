#!/usr/bin/env bash
# Prepares a table directory for EDTDIR: creates it and copies the radial density files
# of data/ into it, so that it serves later runs whatever becomes of this checkout; then
# prints the directory as the plain prefix EDTDIR wants (with a trailing '/'). Files
# already there that equal those of data/ are left alone; others (copies of an older
# data/, and links, which older versions made) are replaced by copies; each copy is made under a temporary name in the directory and then renamed,
# so a run reading the directory meanwhile never sees half a file. The directory lies
# outside the checkout, or in its build tree (the tests' tables).
# Usage: tools/prepare_edtdir.sh DIRECTORY
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 DIRECTORY" >&2
  exit 2
fi
data="$(cd "$(dirname "$0")/../data" && pwd)"
top="$(cd "$data/.." && pwd)"
target="$(realpath -m "$1")"
case "$target/" in
  "$top"/build/*) ;;
  "$top"/*)
    echo "$0: $target lies inside the source tree; choose a directory outside it" >&2
    exit 1 ;;
esac
mkdir -p "$target"
for file in "$data"/N*.den; do
  name="$(basename "$file")"
  [ ! -L "$target/$name" ] && cmp -s "$file" "$target/$name" && continue
  temporary="$(mktemp "$target/.$name.XXXXXX")"
  if ! cp "$file" "$temporary" || ! chmod 644 "$temporary" || ! mv -f "$temporary" "$target/$name"; then
    rm -f "$temporary"
    echo "$0: cannot copy $name into $target" >&2
    exit 1
  fi
done
echo "$target/"
