#!/usr/bin/env bash
# A short bounded fuzz run of every fuzz target of a fuzzing build
# (POLFIT_FUZZ=ON), seeded from the kept corpus, the end-to-end cases and the
# inputs that once failed. Any crash, sanitizer report, timeout or memory
# blow-up fails the run; the failing input is left in BUILD/fuzz/artifacts/.
# New inputs go to BUILD/fuzz/corpus/ (scripts/fuzz.sh keeps a long run's in
# the tree).
#
#   run_fuzz.sh BUILD_DIR [SECONDS_PER_TARGET] [TARGET...]
set -u
build=$(cd "$1" && pwd)
secs=${2:-8}
shift $(( $# < 2 ? $# : 2 ))
src=$(cd "$(dirname "$0")" && pwd)
work=$build/fuzz

failed=()
while IFS= read -r entry; do
  name=${entry%%:*}
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$name"; then continue; fi
  bin=$build/tests/fuzz/fuzz_$name
  [ -x "$bin" ] || { echo "fuzz: $bin is not built"; failed+=("$name"); continue; }
  artifacts=$work/artifacts/$name
  mkdir -p "$work/corpus/$name" "$artifacts"
  mapfile -t dirs < <(bash "$src/fuzz_inputs.sh" "$build" "$entry" "$work/corpus/$name") || { failed+=("$name"); continue; }
  echo "fuzz: $name for ${secs}s"
  "$bin" -max_total_time="$secs" -timeout=30 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "${dirs[@]}" >"$work/$name.log" 2>&1
  status=$?
  grep -E '^(stat::number_of_executed_units|Done)' "$work/$name.log" | sed 's/^/  /'
  if [ $status -ne 0 ]; then
    echo "fuzz: $name FAILED (status $status); log $work/$name.log, input(s):"
    find "$artifacts" -type f | sed 's/^/  /'
    grep -E 'program_fuzz|ERROR|SUMMARY' "$work/$name.log" | head -n 20
    tail -n 40 "$work/$name.log"
    failed+=("$name")
  fi
done < <(bash "$src/fuzz_inputs.sh" "$build")
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failures in: ${failed[*]}"
  echo "fuzz: fix the fault, then keep each failing input as tests/fuzz/regressions/<target>/<name>"
  exit 1
fi
echo "fuzz: every target ran clean"
