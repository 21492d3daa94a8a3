#!/usr/bin/env bash
# Numerical overflow on input that looks valid: one case of overflow/<program>/,
# the files of its base end-to-end case (named in `base`) with those of its in/
# laid over them. The run must end normally (no crash; in the sanitizer build
# no undefined behaviour, which aborts the run) and show what `expect` says,
# one check a line:
#   status <n>            the exit status
#   holds <file> <text>   the file (after the run) contains the text
#   finite <file>         the file holds no NaN and no Infinity
#   stderr <text>         standard error contains the text
#   quiet                 standard error is empty
#   alone <text>          standard error is that one line (the verdict of the run)
#
#   overflow.sh PROGRAM_BINARY CASE_DIR
set -u
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
bin=$(realpath "$1")
prog=$(basename "$bin")
case_dir=$(realpath "$2")

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
make_base "$(cat "$case_dir/base")" "$tmp/work" "$prog" || exit 1
cp -R "$case_dir/in/." "$tmp/work/"
run_in "$bin" "$tmp/work" "$tmp/out" "$tmp/err"
status=$?

problems=()
while read -r check a b; do
  case $check in
    '' | '#'*) ;;
    status) [ "$status" = "$a" ] || problems+=("status $status, expected $a") ;;
    holds) grep -qF -- "$b" "$tmp/work/$a" || problems+=("$a does not hold \"$b\"") ;;
    finite) grep -qE 'NaN|Infinity' "$tmp/work/$a" && problems+=("$a holds values that are not finite") ;;
    stderr) grep -qF -- "$a${b:+ $b}" "$tmp/err" || problems+=("standard error lacks \"$a${b:+ $b}\"") ;;
    quiet) [ -s "$tmp/err" ] && problems+=("standard error is not empty") ;;
    alone) [ "$(cat "$tmp/err")" = "$a${b:+ $b}" ] || problems+=("standard error is not the one line \"$a${b:+ $b}\"") ;;
    *) problems+=("unknown check $check") ;;
  esac
done <"$case_dir/expect"

if [ ${#problems[@]} -gt 0 ]; then
  echo "FAIL $prog $(basename "$case_dir"):"
  printf '  %s\n' "${problems[@]}"
  echo "--- standard error:"; head -c 3000 "$tmp/err"
  exit 1
fi
echo "ok   $prog $(basename "$case_dir") (status $status)"
