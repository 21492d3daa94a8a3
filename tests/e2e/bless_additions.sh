#!/usr/bin/env bash
# Re-blesses end-to-end cases whose runs gained only additions: proves, case
# by case, that a new build leaves everything an old build left (exit status,
# standard output, every file byte for byte) and adds at most the summary
# file "<program>.json" and one last line on standard error, then records the
# new results as the expectation.
#
#   bless_additions.sh OLD_BUILD NEW_BUILD PROGRAM... [--bless]
#
# For each case of each PROGRAM the case is run with both builds (run_case.sh
# --bless into scratch copies). A case passes when
#   - the old build's results equal the committed expectation, less the
#     summary and the verdict line when it has them (so the expectation is
#     what the old code made, with nothing but those added),
#   - the status, standard output and every file of the old run are the
#     same in the new run,
#   - the new run holds either nothing more (a run that stops or is rejected)
#     or exactly PROGRAM.json more and one more line on standard error, the
#     verdict ("PROGRAM: converged after ...", "PROGRAM: not converged after
#     ...", "PROGRAM: failed: ..."), after every line of the old run's but a
#     failure of standard output, which ends the run.
# It prints one line a case ("same", "gained the summary: <verdict line>", or
# what differs) and a count; with --bless the passing cases that gained the
# summary are blessed from the new run. Status 1 when a case fails.
set -u
here=$(cd "$(dirname "$0")" && pwd)
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
shift 2
bless=0
progs=()
for a in "$@"; do
  if [ "$a" = --bless ]; then bless=1; else progs+=("$a"); fi
done
tmp=$(mktemp -d)
trap 'chmod -R u+w "$tmp" 2>/dev/null; rm -rf "$tmp"' EXIT
fails=0 gained=0 same=0

# The results of one build on a scratch copy of the case, in
# $tmp/LABEL/PROGRAM/CASE/expected; the other cases of the program stand
# beside it (a setup.sh may take a file from one).
results_of() {  # results_of BINARY LABEL CASE_DIR
  local dir sib
  dir=$tmp/$2/$(basename "$(dirname "$3")")
  rm -rf "${tmp:?}/$2"
  mkdir -p "$dir"
  for sib in "$(dirname "$3")"/*/; do ln -s "${sib%/}" "$dir/$(basename "$sib")"; done
  rm "$dir/$(basename "$3")"
  cp -R "$3" "$dir/"
  rm -rf "$dir/$(basename "$3")/expected"
  bash "$here/run_case.sh" "$1" "$dir/$(basename "$3")" --bless >/dev/null
  ln -s "$dir/$(basename "$3")/expected" "$tmp/$2/expected"
}

for prog in "${progs[@]}"; do
  for case_dir in "$here/$prog"/*/; do
    case_dir=${case_dir%/}
    [ -d "$case_dir/expected" ] || continue
    name=$prog/$(basename "$case_dir")
    results_of "$old/$prog/$prog" old "$case_dir"
    results_of "$new/$prog/$prog" new "$case_dir"
    o=$tmp/old/expected n=$tmp/new/expected
    problems=()
    # The committed expectation, once blessed with the summary, less it and
    # its verdict line; its standard error when it keeps one (some keep only
    # fixed strings of it, stderr_has).
    verdict="^$prog: (converged after |not converged after |failed: )"
    committed=$tmp/committed
    rm -rf "$committed"
    cp -R "$case_dir/expected" "$committed"
    rm -f "$committed/files/$prog.json"
    if [ -f "$committed/stderr" ]; then
      grep -vE "$verdict" "$case_dir/expected/stderr" >"$committed/stderr"
      [ -s "$committed/stderr" ] || rm "$committed/stderr"
    fi
    if ! diff -r -x stderr -x stderr_has "$o" "$committed" >/dev/null 2>&1 ||
      { [ -f "$committed/stderr" ] && ! cmp -s "$o/stderr" "$committed/stderr"; }; then
      problems+=("the old build does not make the committed expectation")
    fi
    cmp -s "$o/status" "$n/status" || problems+=("exit status $(cat "$o/status") became $(cat "$n/status")")
    cmp -s "$o/stdout" "$n/stdout" || problems+=("standard output differs")
    # Every file the old run left, byte for byte; nothing more but the summary.
    extra=$(diff -rq "$o/files" "$n/files" 2>&1 | grep -v "^Only in $n/files: $prog.json\$")
    [ -z "$extra" ] || problems+=("files differ: $(echo "$extra" | tr '\n' ';')")
    [ -f "$o/stderr" ] || : >"$o/stderr"
    [ -f "$n/stderr" ] || : >"$n/stderr"
    if [ -f "$n/files/$prog.json" ]; then
      # One verdict line more; the rest as before (a failure of standard
      # output is reported after it, at the end of the run).
      [ "$(grep -cE "$verdict" "$n/stderr")" -eq 1 ] || problems+=("not one verdict line on standard error")
      grep -vE "$verdict" "$n/stderr" | cmp -s - "$o/stderr" || problems+=("standard error differs besides the verdict")
      [ "$(wc -l <"$n/stderr")" -eq $(($(wc -l <"$o/stderr") + 1)) ] || problems+=("not one line added to standard error")
      after=$(sed -nE "\#$verdict#,\$p" "$n/stderr" | tail -n +2)
      case $after in
        "" | "$prog: standard output: "*) ;;
        *) problems+=("the verdict is followed by: $after") ;;
      esac
    else
      cmp -s "$o/stderr" "$n/stderr" || problems+=("standard error differs without a summary")
    fi
    if [ ${#problems[@]} -gt 0 ]; then
      echo "FAIL $name: $(printf '%s; ' "${problems[@]}")"
      fails=$((fails + 1))
    elif [ -f "$n/files/$prog.json" ]; then
      echo "gained the summary: $name: $(grep -E "$verdict" "$n/stderr")"
      gained=$((gained + 1))
      if [ $bless -eq 1 ]; then
        rm -rf "$case_dir/expected"
        mkdir "$case_dir/expected"
        cp -R "$n/." "$case_dir/expected/"
        [ -s "$case_dir/expected/stderr" ] || rm -f "$case_dir/expected/stderr"
      fi
    else
      echo "same: $name"
      same=$((same + 1))
    fi
  done
done
echo "bless_additions: $gained cases gained only the summary and the verdict line, $same unchanged, $fails failed"
[ $fails -eq 0 ]
