# Shared pieces of the robustness tests: the table, the base directories,
# snapshots of a directory. Sourced by bad_inputs.sh, output_failures.sh and
# signals.sh.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
e2e=$(cd "$here/../e2e" && pwd)
table=$here/robustness.table
export LC_ALL=C

# Lines of the table of one kind, comments and blank lines left out.
table_lines() {
  grep -E "^$1[[:space:]]" "$table"
}

# The result files of a program.
results_of() {
  table_lines results | awk -v p="$1" '$2 == p { for (i = 3; i <= NF; i++) print $i }'
}

# "case file..." of every base of a program, one line each.
bases_of() {
  table_lines base | awk -v p="$1" '$2 == p { $1 = ""; $2 = ""; sub(/^  /, ""); print }'
}

# Fills directory $2 with the starting files of case $1 of program $3, and a
# stale copy of every result file the case does not bring.
make_base() {
  local case_dir=$e2e/$3/$1 dir=$2 f
  mkdir -p "$dir"
  [ -d "$case_dir/in" ] && cp -R "$case_dir/in/." "$dir/"
  if [ -f "$case_dir/setup.sh" ]; then
    (cd "$dir" && bash "$case_dir/setup.sh" >/dev/null) || { echo "setup.sh of $1 failed"; return 1; }
  fi
  for f in $(results_of "$3"); do
    [ -e "$dir/$f" ] || echo "stale $f of an earlier run" >"$dir/$f"
  done
}

# One line per entry of a directory: name, type (f file, d directory, l link)
# and checksum of a file's content.
snapshot() {
  (cd "$1" && find . -mindepth 1 -maxdepth 1 -printf '%P %y\n' | sort | while read -r name type; do
    if [ "$type" = f ] && [ ! -r "$name" ]; then
      echo "$name f unreadable"
    elif [ "$type" = f ]; then
      echo "$name f $(cksum <"$name" | tr ' ' '-')"
    else
      echo "$name $type"
    fi
  done)
}

# Runs program $1 in directory $2 with standard output to $3 and standard
# error to $4; returns the exit status.
run_in() {
  (cd "$2" && exec "$1" </dev/null >"$3" 2>"$4")
}

# Lays out base case $2 of program $3 in $4/base and runs program $1 on a copy
# of it in $4/ref, which must succeed: the reference of the failure runs.
reference_run() {
  make_base "$2" "$4/base" "$3" || return 1
  cp -R "$4/base" "$4/ref"
  if ! run_in "$1" "$4/ref" "$4/ref.out" "$4/ref.err"; then
    echo "the base run $3/$2 fails:"; cat "$4/ref.err"; return 1
  fi
}

# Every entry of directory $1 but $2 is either as in snapshot $3 (before the
# run) or as in snapshot $4 (the normal run); prints those that are not.
old_or_new() {
  snapshot "$1" | awk -v skip="$2" '
    FILENAME == ARGV[1] { before[$1] = $0; next }
    FILENAME == ARGV[2] { normal[$1] = $0; next }
    $1 == skip { next }
    {
      seen[$1] = 1
      if ($0 != before[$1] && $0 != normal[$1]) { print "  " $1 " is neither as it was nor as a normal run writes it"; bad = 1 }
    }
    END {
      for (n in before) if (!(n in seen) && n != skip) { print "  " n " was removed"; bad = 1 }
      exit bad
    }' "$3" "$4" -
}
