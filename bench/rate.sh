#!/usr/bin/env bash
# The rate of polident on curves of two pairs and 200 points, one core:
# curves identified per second, every classic step and file included.
#
#   bash bench/rate.sh BUILD_DIR [COUNT]
#
# Writes COUNT curves (default 40) with bench/gencurves.py, then identifies
# them on one core (pinned when taskset is there) as a user would: once
# with one polident run for all the curves, once with one run per curve;
# choosing the count and with --pairs 2; without the PNG plots (the default
# when standard output is not a terminal) and, when gnuplot is installed,
# with --plots. Prints curves/second by wall time and by processor time
# (user + system of polident and of the programs it starts, which a busy
# machine inflates less).
set -eu
build=$(cd "$1" && pwd)
count=${2:-40}
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
/usr/bin/python3 "$here/gencurves.py" "$tmp/curves" --count "$count" --seed 7 --pairs 2 --points 200 --no-pole
pin=()
if command -v taskset >/dev/null 2>&1; then pin=(taskset -c 0); fi
curves=()
for f in "$tmp"/curves/c*; do
  case $f in *.truth.json | *.modes.id) ;; *) curves+=("$f") ;; esac
done
[ ${#curves[@]} -eq "$count" ] || { echo "rate: expected $count curves, found ${#curves[@]}" >&2; exit 1; }
polident=$build/polident/polident

# One run for all the curves, or one run per curve (a shell loop).
all_at_once() { "${pin[@]}" "$polident" --quiet "$@" "${curves[@]}" >/dev/null 2>&1 || true; }
one_by_one() {
  local c
  for c in "${curves[@]}"; do "${pin[@]}" "$polident" --quiet "$@" "$c" >/dev/null 2>&1 || true; done
}
rate() {  # rate LABEL HOW OPTIONS...
  local label=$1 how=$2
  shift 2
  rm -rf "$tmp/out"
  mkdir "$tmp/out"
  (
    cd "$tmp/out"
    TIMEFORMAT='%R %U %S'
    { time "$how" "$@"; } 2>"$tmp/time"
  )
  awk -v n="$count" -v l="$label" '{ cpu = $2 + $3;
    printf "%-44s %6.1f curves/s by wall time (%5.1f ms a curve), %6.1f by processor time (%5.1f ms)\n",
      l, n / $1, 1000 * $1 / n, n / cpu, 1000 * cpu / n }' <(tail -n 1 "$tmp/time")
}
for how in all_at_once one_by_one; do
  case $how in all_at_once) what="one run for all" ;; *) what="one run per curve" ;; esac
  rate "count chosen, $what" "$how"
  rate "--pairs 2, $what" "$how" --pairs 2
  if command -v gnuplot >/dev/null 2>&1; then
    rate "count chosen, --plots, $what" "$how" --plots
    rate "--pairs 2, --plots, $what" "$how" --pairs 2 --plots
  fi
done
