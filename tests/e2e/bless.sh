#!/usr/bin/env bash
# Records the current results of end-to-end cases as their expectations.
# Review every blessed file against the record rules before committing it.
#   bless.sh BUILD_DIR PROGRAM [CASE...]   (no CASE: every case of PROGRAM)
set -eu
build=$1; prog=$2; shift 2
here=$(cd "$(dirname "$0")" && pwd)
bin=$build/$prog/$prog
if [ $# -eq 0 ]; then
  mapfile -t cases < <(find "$here/$prog" -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort)
  set -- "${cases[@]}"
fi
for c in "$@"; do
  bash "$here/run_case.sh" "$bin" "$here/$prog/$c" --bless
done
