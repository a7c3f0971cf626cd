#!/usr/bin/env bash
# Prepares a table directory for EDTDIR outside the source tree: creates it and links
# the radial density files of data/ into it (existing entries are left alone), then
# prints the directory as the plain prefix EDTDIR wants (with a trailing '/').
# Usage: tools/prepare_edtdir.sh DIRECTORY
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 DIRECTORY" >&2
  exit 2
fi
data="$(cd "$(dirname "$0")/../data" && pwd)"
mkdir -p "$1"
target="$(cd "$1" && pwd)"
case "$target/" in
  "$(cd "$data/.." && pwd)"/*)
    echo "$0: $target lies inside the source tree; choose a directory outside it" >&2
    exit 1 ;;
esac
for file in "$data"/N*.den; do
  name="$(basename "$file")"
  [ -e "$target/$name" ] || ln -s "$file" "$target/$name"
done
echo "$target/"
