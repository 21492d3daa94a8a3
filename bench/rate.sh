#!/usr/bin/env bash
# The rate of polident on curves of two pairs and 200 points, one core:
# curves identified per second, every classic step and file included.
#
#   bash bench/rate.sh BUILD_DIR [COUNT]
#
# Writes COUNT curves (default 40) with bench/gencurves.py, then runs
# polident on them one after the other (pinned to one core when taskset is
# there), once with --pairs 2 and once choosing the count, with and without
# plots. Prints curves/second for each.
set -eu
build=$(cd "$1" && pwd)
count=${2:-40}
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
/usr/bin/python3 "$here/gencurves.py" "$tmp/curves" --count "$count" --seed 7 --pairs 2 --points 200 --no-pole
pin=()
if command -v taskset >/dev/null 2>&1; then pin=(taskset -c 0); fi
rate() {  # rate LABEL OPTIONS...
  local label=$1
  shift
  rm -rf "$tmp/out"
  mkdir "$tmp/out"
  local start end
  start=$(date +%s.%N)
  (cd "$tmp/out" && "${pin[@]}" "$build/polident/polident" --quiet "$@" "${curves[@]}" >/dev/null 2>&1) || true
  end=$(date +%s.%N)
  awk -v n="$count" -v a="$start" -v b="$end" -v l="$label" \
    'BEGIN { printf "%-34s %6.1f curves/s/core (%.1f ms a curve)\n", l, n / (b - a), 1000 * (b - a) / n }'
}
curves=()
for f in "$tmp"/curves/c*; do
  case $f in *.truth.json | *.modes.id) ;; *) curves+=("$f") ;; esac
done
[ ${#curves[@]} -eq "$count" ] || { echo "rate: expected $count curves, found ${#curves[@]}" >&2; exit 1; }
rate "--pairs 2, no plots" --pairs 2 --no-plots
rate "count chosen, no plots" --no-plots
if command -v gnuplot >/dev/null 2>&1; then
  rate "--pairs 2, with plots" --pairs 2
fi
