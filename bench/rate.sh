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
  # Wall time, and the processor time of polident and of the programs it
  # starts (user + system), which a busy machine does not inflate as much.
  (cd "$tmp/out" && /usr/bin/time -f "%e %U %S" -o "$tmp/time" "${pin[@]}" "$build/polident/polident" --quiet "$@" \
    "${curves[@]}" >/dev/null 2>&1) || true
  awk -v n="$count" -v l="$label" '{ cpu = $2 + $3;
    printf "%-24s %6.1f curves/s/core by wall time (%.1f ms a curve), %6.1f by processor time (%.1f ms)\n",
      l, n / $1, 1000 * $1 / n, n / cpu, 1000 * cpu / n }' <(tail -n 1 "$tmp/time")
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
