#!/usr/bin/env bash
# A short bounded fuzz run of every fuzz target of a fuzzing build
# (POLFIT_FUZZ=ON), seeded from the kept corpus, the end-to-end cases and the
# inputs that once failed. Any crash, sanitizer report, timeout or memory
# blow-up fails the run; the failing input is left in BUILD/fuzz/artifacts/.
#
#   run_fuzz.sh BUILD_DIR [SECONDS_PER_TARGET] [TARGET...]
set -u
build=$(cd "$1" && pwd)
secs=${2:-8}
shift $(( $# < 2 ? $# : 2 ))
src=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$src/../.." && pwd)
work=$build/fuzz

# target:file,file,...  (listread has no files: its corpus is kept in the tree)
targets=("listread:")
while IFS= read -r line; do
  [ -n "$line" ] && targets+=("$line")
done <"$build/tests/fuzz/fuzz_programs.txt"

failed=()
for entry in "${targets[@]}"; do
  name=${entry%%:*}
  files=${entry#*:}
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$name"; then continue; fi
  bin=$build/tests/fuzz/fuzz_$name
  [ -x "$bin" ] || { echo "fuzz: $bin is not built"; failed+=("$name"); continue; }
  corpus=$work/corpus/$name
  artifacts=$work/artifacts/$name
  mkdir -p "$corpus" "$artifacts"
  dirs=("$corpus")
  if [ -n "$files" ]; then
    IFS=, read -r -a list <<<"$files"
    bash "$src/make_seeds.sh" "$top/tests/e2e/$name" "$work/seeds/$name" "${list[@]}" || { failed+=("$name"); continue; }
    dirs+=("$work/seeds/$name")
  else
    dirs+=("$src/corpus/$name")
  fi
  [ -d "$src/regressions/$name" ] && dirs+=("$src/regressions/$name")
  echo "fuzz: $name for ${secs}s"
  "$bin" -max_total_time="$secs" -timeout=30 -rss_limit_mb=2048 -close_fd_mask=3 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "${dirs[@]}" >"$work/$name.log" 2>&1
  status=$?
  grep -E '^(stat::number_of_executed_units|Done)' "$work/$name.log" | sed 's/^/  /'
  if [ $status -ne 0 ]; then
    echo "fuzz: $name FAILED (status $status); log $work/$name.log, input(s):"
    ls "$artifacts" | sed "s|^|  $artifacts/|"
    tail -n 40 "$work/$name.log"
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failures in: ${failed[*]}"
  echo "fuzz: fix the fault, then keep each failing input as tests/fuzz/regressions/<target>/<name>"
  exit 1
fi
echo "fuzz: every target ran clean"
