#!/usr/bin/env bash
# Every corruption of one input file of a program, each run on a copy of the
# program's base case for that file, judged by the outcome robustness.table
# gives it (the default: an input error that changes nothing).
#
#   bad_inputs.sh PROGRAM_BINARY FILE [CORRUPTION...]
set -u
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
bin=$(realpath "$1")
prog=$(basename "$bin")
file=$2
shift 2

all_corruptions=(missing empty truncated word_first word_middle real_count huge_count beyond_int
                 negative_count long_comment long_number crlf binary directory unreadable)
corruptions=("$@")
[ $# -gt 0 ] || corruptions=("${all_corruptions[@]}")

base_case=
inputs=()
while read -r case_name files; do
  read -r -a listed <<<"$files"
  inputs+=("${listed[@]}")
  for f in "${listed[@]}"; do
    [ "$f" = "$file" ] && [ -z "$base_case" ] && base_case=$case_name
  done
done < <(bases_of "$prog")
[ -n "$base_case" ] || { echo "no base of $prog lists $file"; exit 1; }
mapfile -t results < <(results_of "$prog")

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The unchanged run: it must succeed; its result files are the reference of "same".
reference_run "$bin" "$base_case" "$prog" "$tmp" || exit 1

# The outcome and text for a corruption of $file.
outcome_of() {
  local p f c o text
  while read -r _ p f c o text; do
    if { [ "$p" = "$prog" ] || [ "$p" = "*" ]; } && { [ "$f" = "$file" ] || [ "$f" = "*" ]; } &&
       { [ "$c" = "$1" ] || [ "$c" = "*" ]; }; then
      printf '%s\t%s\n' "$o" "$text"; return
    fi
  done < <(table_lines expect)
  while read -r _ c o; do
    [ "$c" = "$1" ] && { printf '%s\t\n' "$o"; return; }
  done < <(table_lines default)
  printf 'error\t\n'
}

# Byte offsets "start end" of the first value on record $2 or after it.
value_at() {
  awk -v want="$2" '
    BEGIN { off = 0 }
    NR >= want && match($0, /[^ \t,]+/) { print off + RSTART - 1, off + RSTART - 1 + RLENGTH; found = 1; exit }
    { off += length($0) + 1 }
    END { if (!found) print "none" }' "$1"
}

# Replaces bytes [start, end) of file $1 by the content of file $4.
splice() {
  local f=$1 start=$2 end=$3 with=$4
  { head -c "$start" "$f"; cat "$with"; tail -c +"$((end + 1))" "$f"; } >"$f.new" && mv "$f.new" "$f"
}

replace_value() {  # file record text
  local pos
  pos=$(value_at "$1" "$2")
  [ "$pos" = none ] && return 1
  printf '%s' "$3" >"$tmp/with"
  # shellcheck disable=SC2086  # pos is "start end"
  splice "$1" $pos "$tmp/with"
}

middle_record() {
  local n
  n=$(awk 'END { print NR }' "$1")
  echo $(((n + 1) / 2))
}

first_value_is_integer() {
  local pos
  pos=$(value_at "$1" 1)
  [ "$pos" = none ] && return 1
  # shellcheck disable=SC2086  # pos is "start end"
  set -- "$1" $pos
  head -c "$3" "$1" | tail -c +"$(($2 + 1))" | grep -qxE '[+-]?[0-9]+'
}

# Applies corruption $1 to $file in directory $2; returns 2 when it does not apply.
corrupt() {
  local f=$2/$file k
  case $1 in
    missing) rm -f "$f" ;;
    empty) : >"$f" ;;
    truncated)
      k=$(middle_record "$f")
      head -c "$(awk -v k="$k" 'NR < k { off += length($0) + 1 } NR == k { off += int(length($0) / 2); print off; exit }' "$f")" \
        "$f" >"$f.new" && mv "$f.new" "$f" ;;
    word_first) replace_value "$f" 1 "abc" ;;
    word_middle) replace_value "$f" "$(middle_record "$f")" "abc" ;;
    real_count | huge_count | beyond_int | negative_count)
      first_value_is_integer "$f" || return 2
      case $1 in
        real_count) replace_value "$f" 1 1.5 ;;
        huge_count) replace_value "$f" 1 2147483647 ;;
        beyond_int) replace_value "$f" 1 2147483648 ;;
        negative_count) replace_value "$f" 1 -1 ;;
      esac ;;
    long_comment)
      awk 'NR == 1 { printf "%s ", $0; for (i = 0; i < 16384; i++) printf "comment-comment-comment-comment-comment-comment-comment-comment-"; print ""; next } { print }' \
        "$f" >"$f.new" && mv "$f.new" "$f" ;;
    long_number)
      head -c 1000000 /dev/zero | tr '\0' 7 >"$tmp/digits"
      local pos
      pos=$(value_at "$f" 1)
      # shellcheck disable=SC2086  # pos is "start end"
      splice "$f" $pos "$tmp/digits" ;;
    crlf) sed 's/$/\r/' "$f" >"$f.new" && mv "$f.new" "$f" ;;
    binary) printf '\x00\x01\x80\xff\xfe\xc3\x28\x7f\n\x1b[0m\x9c\x00\n' >"$f" ;;
    directory) rm -f "$f" && mkdir "$f" ;;
    unreadable)  # root reads it anyway
      [ "$(id -u)" -eq 0 ] && return 2
      chmod 000 "$f" ;;
    *) echo "unknown corruption $1"; return 1 ;;
  esac
}

# Checks that directory $1 (after the run) matches snapshot $2 (before):
# every entry kept, new entries only empty files named like an input or a result.
unchanged() {
  local after=$tmp/after.snap
  snapshot "$1" >"$after"
  awk -v allowed=" ${inputs[*]} ${results[*]} " '
    NR == FNR { before[$1] = $0; next }
    { after[$1] = $0 }
    END {
      bad = 0
      for (n in before) {
        if (!(n in after)) { print "  " n " was removed"; bad = 1 }
        else if (after[n] != before[n]) { print "  " n " was changed"; bad = 1 }
      }
      for (n in after) {
        if (n in before) continue
        split(after[n], a, " ")
        if (a[2] != "f" || a[3] !~ /^4294967295-0$/) { print "  " n " was created with content"; bad = 1 }
        else if (index(allowed, " " n " ") == 0) { print "  " n " was created"; bad = 1 }
      }
      exit bad
    }' "$2" "$after"
}

fails=0
runs=0
for c in "${corruptions[@]}"; do
  run=$tmp/run-$c
  cp -R "$tmp/base" "$run"
  corrupt "$c" "$run"
  applied=$?
  [ $applied -eq 2 ] && continue
  [ $applied -eq 0 ] || { echo "FAIL $prog $file $c: cannot apply the corruption"; fails=$((fails + 1)); continue; }
  snapshot "$run" >"$tmp/before.snap"
  IFS=$'\t' read -r outcome text < <(outcome_of "$c")
  run_in "$bin" "$run" "$tmp/out" "$tmp/err"
  status=$?
  runs=$((runs + 1))
  problems=()
  first_err=$(head -n 1 "$tmp/err")
  # Warnings, and the verdict line of a run that reached its result files.
  non_warnings=$(grep -vE "^$prog: (warning: |converged after |not converged after |failed: )" "$tmp/err" | head -n 1)
  case $outcome in
    error)
      [ $status -eq 1 ] || problems+=("status $status, expected 1")
      case $first_err in
        "$prog: "*"$file"*) ;;
        *) problems+=("standard error does not begin with \"$prog: \" and name $file") ;;
      esac
      unchanged "$run" "$tmp/before.snap" >"$tmp/dirdiff" || problems+=("the directory changed: $(tr '\n' ';' <"$tmp/dirdiff")")
      ;;
    stop)
      [ $status -eq 1 ] || problems+=("status $status, expected 1")
      tail -n 1 "$tmp/out" | grep -qF -- "$text" || problems+=("the last line of standard output lacks \"$text\"")
      case $first_err in
        "$prog: "*"$file"*) ;;
        *) problems+=("standard error does not begin with \"$prog: \" and name $file") ;;
      esac
      [ "$(wc -l <"$tmp/err")" -eq 1 ] || problems+=("standard error holds more than one line")
      unchanged "$run" "$tmp/before.snap" >"$tmp/dirdiff" || problems+=("the directory changed: $(tr '\n' ';' <"$tmp/dirdiff")")
      ;;
    same)
      [ $status -eq 0 ] || problems+=("status $status, expected 0")
      [ -n "$non_warnings" ] && problems+=("standard error: $non_warnings")
      for f in "${results[@]}"; do
        cmp -s "$run/$f" "$tmp/ref/$f" || problems+=("$f differs from the unchanged run's")
      done
      ;;
    ok)
      [ $status -eq 0 ] || problems+=("status $status, expected 0")
      [ -n "$non_warnings" ] && problems+=("standard error: $non_warnings")
      ;;
    *) problems+=("unknown outcome $outcome in the table") ;;
  esac
  if [ ${#problems[@]} -gt 0 ]; then
    fails=$((fails + 1))
    echo "FAIL $prog $file $c (expected $outcome):"
    printf '  %s\n' "${problems[@]}"
    echo "  standard error: $(head -c 300 "$tmp/err")"
    echo "  last line of standard output: $(tail -n 1 "$tmp/out" | head -c 300)"
  else
    echo "ok   $prog $file $c: $outcome (status $status) $(head -c 200 "$tmp/err")"
  fi
  rm -rf "$run"
done
echo "$prog $file: $runs run(s), $fails failure(s)"
[ $fails -eq 0 ]
