#!/usr/bin/env bash
# Runs one end-to-end case of a program in a fresh temporary directory and
# compares everything the run leaves behind with the case's expectations.
#
#   run_case.sh PROGRAM CASEDIR           compare (exit 0 when everything matches)
#   run_case.sh PROGRAM CASEDIR --bless   record the actual results as expected
#
# A case directory holds:
#   in/              the files the run starts with (may be absent: empty directory)
#   args             optional, one command-line argument per line
#   setup.sh         optional, run in the work directory before the program
#   stdout_to        optional, a path that receives standard output instead (e.g. /dev/full)
#   fsize_limit      optional, a byte count: the run has that file size limit (a disk
#                    that fills up); its standard output and error reach their files
#                    through pipes, which the limit does not bind
#   expected/status  the exit status
#   expected/stdout  standard output, byte for byte
#   expected/stderr  optional, standard error byte for byte
#   expected/stderr_has  optional, fixed strings (one a line) standard error must contain
#   expected/files/  the whole directory after the run, byte for byte
#   check.sh         optional, run in the work directory afterwards (numerical checks)
set -u
prog=$(realpath "$1")
case_dir=$(realpath "$2")
mode=${3:-compare}

tmp=$(mktemp -d)
trap 'chmod -R u+w "$tmp" 2>/dev/null; rm -rf "$tmp"' EXIT
work=$tmp/work
mkdir "$work"
[ -d "$case_dir/in" ] && cp -R "$case_dir/in/." "$work/"

if [ -f "$case_dir/setup.sh" ]; then
  (cd "$work" && bash "$case_dir/setup.sh") || { echo "setup.sh failed"; exit 1; }
fi

args=()
if [ -f "$case_dir/args" ]; then
  mapfile -t args < "$case_dir/args"
fi

stdout_target=$tmp/stdout
[ -f "$case_dir/stdout_to" ] && stdout_target=$(head -n 1 "$case_dir/stdout_to")
if [ -f "$case_dir/fsize_limit" ]; then
  mkfifo "$tmp/out.pipe" "$tmp/err.pipe"
  cat "$tmp/out.pipe" >"$stdout_target" &
  cat "$tmp/err.pipe" >"$tmp/stderr" &
  (cd "$work" && exec prlimit --fsize="$(head -n 1 "$case_dir/fsize_limit")" "$prog" "${args[@]}" \
    </dev/null >"$tmp/out.pipe" 2>"$tmp/err.pipe")
  status=$?
  wait
  rm -f "$tmp/out.pipe" "$tmp/err.pipe"
else
  (cd "$work" && exec "$prog" "${args[@]}" </dev/null >"$stdout_target" 2>"$tmp/stderr")
  status=$?
fi
[ -f "$tmp/stdout" ] || : >"$tmp/stdout"

if [ "$mode" = "--bless" ]; then
  exp=$case_dir/expected
  rm -rf "$exp"
  mkdir -p "$exp/files"
  echo "$status" >"$exp/status"
  cp "$tmp/stdout" "$exp/stdout"
  cp -R "$work/." "$exp/files/"
  [ -s "$tmp/stderr" ] && cp "$tmp/stderr" "$exp/stderr"
  echo "blessed $case_dir (status $status)"
  exit 0
fi

fail=0
exp=$case_dir/expected
want_status=$(cat "$exp/status")
if [ "$status" != "$want_status" ]; then
  echo "exit status: got $status, expected $want_status"; fail=1
fi
if ! cmp -s "$tmp/stdout" "$exp/stdout"; then
  echo "standard output differs:"; diff "$exp/stdout" "$tmp/stdout" | head -n 40; fail=1
fi
if [ -f "$exp/stderr" ] && ! cmp -s "$tmp/stderr" "$exp/stderr"; then
  echo "standard error differs:"; diff "$exp/stderr" "$tmp/stderr" | head -n 20; fail=1
fi
if [ -f "$exp/stderr_has" ]; then
  while IFS= read -r want; do
    [ -z "$want" ] && continue
    grep -qF -- "$want" "$tmp/stderr" || { echo "standard error lacks: $want"; fail=1; }
  done <"$exp/stderr_has"
fi
mkdir -p "$exp/files"
if ! diff -r "$exp/files" "$work" >"$tmp/dirdiff" 2>&1; then
  echo "work directory differs from expected/files:"; head -n 60 "$tmp/dirdiff"; fail=1
fi
if [ -f "$case_dir/check.sh" ]; then
  if ! (cd "$work" && bash "$case_dir/check.sh"); then
    echo "check.sh failed"; fail=1
  fi
fi
if [ $fail -ne 0 ]; then
  echo "--- stderr of the run:"; head -c 2000 "$tmp/stderr"
  exit 1
fi
exit 0
