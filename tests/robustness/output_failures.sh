#!/usr/bin/env bash
# Output failures of a program, on its first base case of robustness.table:
#   stdout_closed, stdout_full        standard output closed (>&-) or full (/dev/full):
#                                     exit status 2, a message on standard error, and
#                                     every result file written as in a normal run (a
#                                     full standard output that the run writes nothing
#                                     to is no failure)
#   stop_full:<case>                  a case that ends with the program's own record
#                                     on standard output, status 1 and a line on
#                                     standard error, with standard output full: still
#                                     status 1 and that line, and a message about
#                                     standard output as well; files as in the normal
#                                     stop
#   directory:<file>, device:<file>   a result file whose name is taken by a directory,
#                                     or that is a link to a device (/dev/full): exit
#                                     status 2, a message naming it, and every other
#                                     file either as it was or as a normal run writes
#                                     it, never anything in between
#   limit:<file>                      a file size limit one byte below the size the
#                                     normal run gives the file (a full disk): exit
#                                     status 2, a message naming the first result file
#                                     that failed; the files before it in the table's
#                                     order as they were or as a normal run writes
#                                     them, that one and every later one as they were,
#                                     and no temporary file left (skipped for a file
#                                     the normal run leaves empty or unchanged)
#   readonly_dir                      the work directory read-only, the results not
#                                     there yet: exit status 2 and a message (skipped
#                                     as root, who may write there anyway)
#
#   output_failures.sh PROGRAM_BINARY [FAILURE...]
set -u
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
bin=$(realpath "$1")
prog=$(basename "$bin")
shift
mapfile -t results < <(results_of "$prog")
read -r base_case _ < <(bases_of "$prog")
[ -n "${base_case:-}" ] || { echo "no base of $prog"; exit 1; }

failures=("$@")
if [ $# -eq 0 ]; then
  failures=(stdout_closed stdout_full)
  for f in "${results[@]}"; do failures+=("directory:$f" "device:$f" "limit:$f"); done
  for c in $(table_lines stop | awk -v p="$prog" '$2 == p { print $3 }'); do failures+=("stop_full:$c"); done
  failures+=(readonly_dir)
fi

tmp=$(mktemp -d)
trap 'chmod -R u+w "$tmp" 2>/dev/null; rm -rf "$tmp"' EXIT
reference_run "$bin" "$base_case" "$prog" "$tmp" || exit 1
snapshot "$tmp/ref" >"$tmp/ref.snap"

fails=0
for failure in "${failures[@]}"; do
  run=$tmp/run
  chmod -R u+w "$run" 2>/dev/null
  rm -rf "$run"
  cp -R "$tmp/base" "$run"
  problems=()
  want_in_err=
  want_status=2
  case $failure in
    stdout_closed)
      (cd "$run" && exec "$bin" </dev/null >&- 2>"$tmp/err")
      status=$?
      want_in_err="standard output" ;;
    stdout_full)
      run_in "$bin" "$run" /dev/full "$tmp/err"
      status=$?
      want_in_err="standard output"
      [ -s "$tmp/ref.out" ] || want_status=0 ;;
    stop_full:*)
      c=${failure#*:}
      rm -rf "$run" "$tmp/stopref"
      make_base "$c" "$run" "$prog" && make_base "$c" "$tmp/stopref" "$prog" || exit 1
      run_in "$bin" "$tmp/stopref" "$tmp/stopref.out" "$tmp/stopref.err"
      [ $? -eq 1 ] && [ -s "$tmp/stopref.out" ] && [ "$(wc -l <"$tmp/stopref.err")" -eq 1 ] ||
        problems+=("the case does not stop with status 1, its record and one line on standard error")
      run_in "$bin" "$run" /dev/full "$tmp/err"
      status=$?
      want_status=1
      want_in_err="standard output"
      grep -qxF -- "$(cat "$tmp/stopref.err")" "$tmp/err" || problems+=("standard error lacks the stop's line")
      [ "$(snapshot "$run")" = "$(snapshot "$tmp/stopref")" ] || problems+=("the files differ from the normal stop's") ;;
    directory:* | device:*)
      f=${failure#*:}
      rm -f "$run/$f"
      if [ "${failure%%:*}" = directory ]; then mkdir "$run/$f"; else ln -s /dev/full "$run/$f"; fi
      snapshot "$run" >"$tmp/before.snap"
      run_in "$bin" "$run" "$tmp/out" "$tmp/err"
      status=$?
      want_in_err=$f
      old_or_new "$run" "$f" "$tmp/before.snap" "$tmp/ref.snap" >"$tmp/diff" || problems+=("$(tr '\n' ';' <"$tmp/diff")")
      if [ "${failure%%:*}" = directory ]; then
        [ -d "$run/$f" ] || problems+=("$f is no longer a directory")
      else
        [ -L "$run/$f" ] || problems+=("$f is no longer a link")
      fi ;;
    limit:*)
      f=${failure#*:}
      size=$(stat -c %s "$tmp/ref/$f")
      if [ "$size" -eq 0 ] || cmp -s "$tmp/base/$f" "$tmp/ref/$f"; then
        echo "skip $prog $failure: the normal run leaves it empty or unchanged"
        continue
      fi
      snapshot "$run" >"$tmp/before.snap"
      # Standard error through a pipe, which the limit does not bind.
      (cd "$run" && exec prlimit --fsize=$((size - 1)) "$bin" </dev/null 2>&1 >/dev/null) | cat >"$tmp/err"
      status=${PIPESTATUS[0]}
      failed_file=
      for g in "${results[@]}"; do
        grep -q "^$prog: $g: " "$tmp/err" && { failed_file=$g; break; }
      done
      want_in_err=": write failed: File too large"
      if [ -z "$failed_file" ]; then
        problems+=("no result file is named as failed")
      else
        # Up to the failed file: as it was or as written; from it on: as it was.
        keep=0
        for g in "${results[@]}"; do
          [ "$g" = "$failed_file" ] && keep=1
          [ $keep -eq 1 ] || continue
          [ "$(grep "^$g " "$tmp/before.snap")" = "$(snapshot "$run" | grep "^$g ")" ] ||
            problems+=("$g was replaced although $failed_file failed before it")
        done
      fi
      old_or_new "$run" "" "$tmp/before.snap" "$tmp/ref.snap" >"$tmp/diff" || problems+=("$(tr '\n' ';' <"$tmp/diff")") ;;
    readonly_dir)
      if [ "$(id -u)" -eq 0 ]; then
        echo "skip $prog $failure: run as root"
        continue
      fi
      for f in "${results[@]}"; do
        [ -e "$e2e/$prog/$base_case/in/$f" ] || rm -f "$run/$f"
      done
      chmod a-w "$run"
      run_in "$bin" "$run" "$tmp/out" "$tmp/err"
      status=$?
      chmod u+w "$run"
      want_in_err= ;;
    *) echo "unknown failure $failure"; exit 1 ;;
  esac
  [ "$status" -eq "$want_status" ] || problems+=("status $status, expected $want_status")
  if [ $want_status -ne 0 ]; then
    grep -q "^$prog: .*$want_in_err" "$tmp/err" || problems+=("standard error lacks a message \"$prog: ...$want_in_err...\"")
  elif [ -s "$tmp/err" ]; then
    problems+=("standard error is not empty")
  fi
  case $failure in
    stdout_*)
      snapshot "$run" | cmp -s - "$tmp/ref.snap" || problems+=("the files differ from a normal run's: $(snapshot "$run" | diff "$tmp/ref.snap" - | tr '\n' ';')") ;;
  esac
  if [ ${#problems[@]} -gt 0 ]; then
    fails=$((fails + 1))
    echo "FAIL $prog $failure:"
    printf '  %s\n' "${problems[@]}"
    echo "  standard error: $(head -c 400 "$tmp/err")"
  else
    echo "ok   $prog $failure (status $status) $(head -c 200 "$tmp/err" | tr '\n' ' ')"
  fi
done
echo "$prog: ${#failures[@]} output failure(s) tried, $fails failure(s)"
[ $fails -eq 0 ]
