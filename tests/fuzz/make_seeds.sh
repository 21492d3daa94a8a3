#!/usr/bin/env bash
# Makes the fuzz seeds of a program from its end-to-end cases: for every case,
# the files the run starts with (in/, then setup.sh), in the order the fuzz
# target splits its input, separated by '\0' bytes. A missing file becomes an
# empty piece, except that missing files at the end are left out (the target
# then leaves them missing too).
#
#   make_seeds.sh E2E_PROGRAM_DIR OUT_DIR FILE...
set -eu
cases=$1
out=$2
shift 2
rm -rf "$out"
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for case_dir in "$cases"/*/; do
  case_dir=${case_dir%/}
  [ -d "$case_dir/in" ] || [ -f "$case_dir/setup.sh" ] || continue
  name=$(basename "$case_dir")
  work=$tmp/$name
  mkdir "$work"
  [ -d "$case_dir/in" ] && cp -R "$case_dir/in/." "$work/"
  if [ -f "$case_dir/setup.sh" ]; then
    (cd "$work" && bash "$case_dir/setup.sh" >/dev/null 2>&1) || true
  fi
  # The number of files up to the last one present.
  count=0 k=0
  for f in "$@"; do
    k=$((k + 1))
    [ -f "$work/$f" ] && count=$k
  done
  [ "$count" -gt 0 ] || continue
  {
    k=0
    for f in "$@"; do
      k=$((k + 1))
      [ "$k" -gt "$count" ] && break
      [ "$k" -gt 1 ] && printf '\0'
      [ -f "$work/$f" ] && cat "$work/$f"
    done
  } >"$out/$name"
done
ls "$out" | grep -q . || { echo "no seeds made from $cases" >&2; exit 1; }
