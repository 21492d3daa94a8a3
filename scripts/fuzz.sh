#!/usr/bin/env bash
# A long fuzz run of every fuzz target (or of those named), one after the
# other, each over all cores (libFuzzer's -fork), outside the test command.
# Each target starts from its kept corpus (tests/fuzz/corpus/<target>/), the
# seeds made from the end-to-end cases and the inputs that once failed; at the
# end its kept corpus is replaced by the minimised union of the old one and
# what the run found (-merge=1). Inputs that made a target fail are left in
# build-fuzz/fuzz/long/<target>/artifacts/; a table of the figures of every
# target is written to build-fuzz/fuzz/long/summary.md.
#
#   scripts/fuzz.sh --minutes M [--jobs J] [TARGET...]
#       M minutes per target; J parallel jobs (default: every core)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
minutes=
jobs=$(nproc)
targets=()
while [ $# -gt 0 ]; do
  case $1 in
    --minutes) minutes=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    -*) echo "usage: scripts/fuzz.sh --minutes M [--jobs J] [TARGET...]" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
[ -n "$minutes" ] || { echo "usage: scripts/fuzz.sh --minutes M [--jobs J] [TARGET...]" >&2; exit 2; }

bash scripts/deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
long=$top/build-fuzz/fuzz/long
mkdir -p "$long"
summary=$long/summary.md
{
  echo "| target | executions | seconds | executions/s | coverage of the kept corpus (edges, features) | kept corpus | findings |"
  echo "|---|---|---|---|---|---|---|"
} >"$summary"

failures=0
while IFS= read -r entry; do
  name=${entry%%:*}
  if [ ${#targets[@]} -gt 0 ] && ! printf '%s\n' "${targets[@]}" | grep -qx "$name"; then continue; fi
  bin=$top/build-fuzz/tests/fuzz/fuzz_$name
  dir=$long/$name
  rm -rf "$dir"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  mapfile -t inputs < <(bash tests/fuzz/fuzz_inputs.sh build-fuzz "$entry" "$dir/corpus")
  echo "fuzz: $name for $minutes min on $jobs jobs"
  # -ignore_crashes: a finding is kept and the run goes on.
  (cd "$dir" && "$bin" -fork="$jobs" -ignore_crashes=1 -max_total_time=$((minutes * 60)) -timeout=30 \
    -rss_limit_mb=2048 -artifact_prefix="$dir/artifacts/" "${inputs[@]}" >"$dir/log" 2>&1) || true
  # The last progress line of the fork mode: "#EXECS: cov: ... time: Ss ...".
  last=$(grep -E '^#[0-9]+: cov:' "$dir/log" | tail -n 1)
  execs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")
  secs=$(sed -E 's/.* time: ([0-9]+)s.*/\1/' <<<"$last")
  rate=$((execs / (secs > 0 ? secs : 1)))
  findings=$(find "$dir/artifacts" -type f | wc -l)

  # The kept corpus: the minimised union of the old one and the new inputs.
  kept=$top/tests/fuzz/corpus/$name
  merged=$dir/merged
  mkdir -p "$merged" "$kept"
  "$bin" -merge=1 -timeout=30 -rss_limit_mb=2048 "$merged" "$kept" "$dir/corpus" >"$dir/merge.log" 2>&1 || {
    echo "fuzz: $name: the merge failed, see $dir/merge.log"; failures=$((failures + 1)); continue; }
  find "$kept" -mindepth 1 -delete
  cp "$merged"/. "$kept"/ -R
  units=$(find "$kept" -type f | wc -l)
  bytes=$(find "$kept" -type f -exec cat {} + | wc -c)
  # Coverage as one process replaying the kept corpus counts it.
  "$bin" -runs=0 -timeout=30 -rss_limit_mb=2048 "$kept" >"$dir/cover.log" 2>&1 || true
  cov=$(grep -E 'INITED cov:' "$dir/cover.log" | sed -E 's/.* cov: ([0-9]+) ft: ([0-9]+).*/\1, \2/')
  echo "| $name | $execs | $secs | $rate | $cov | $units files, $bytes bytes | $findings |" >>"$summary"
  echo "  $execs executions in ${secs}s, $rate/s, coverage $cov, $units kept, $findings finding(s)"
  if [ "$findings" -gt 0 ]; then
    failures=$((failures + 1))
    find "$dir/artifacts" -type f | sed 's/^/  finding: /'
  fi
done < <(bash tests/fuzz/fuzz_inputs.sh build-fuzz)
cat "$summary"
[ $failures -eq 0 ] || { echo "fuzz: findings or failures in $failures target(s); see $long"; exit 1; }
