#!/usr/bin/env bash
# Makes the fuzz seeds of a program from its end-to-end cases: for every case,
# the files the run starts with (in/, then setup.sh), in the order the fuzz
# target splits its input, after an options byte (program_fuzz.cpp): one
# seed with none, one with earlier result files and a file size limit. The
# files are separated by '\0' bytes, their own '\0' and '\x10' bytes escaped
# by '\x10'. A missing file becomes an empty piece, except that missing files
# at the end are left out (the target then leaves them missing too).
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
      [ -f "$work/$f" ] && perl -pe 's/([\x00\x10])/\x10$1/g' "$work/$f"
    done
  } >"$tmp/files"
  # Options: none; earlier results and a limit of 512 bytes (bits 0 and 1-2).
  { printf '\0'; cat "$tmp/files"; } >"$out/$name"
  { printf '\5'; cat "$tmp/files"; } >"$out/$name.limited"
done
[ -n "$(find "$out" -mindepth 1 -print -quit)" ] || { echo "no seeds made from $cases" >&2; exit 1; }
