#!/usr/bin/env bash
# Runs the bundled example: a whole identification of a synthetic curve.
#
#   bash scripts/example.sh [BUILD_DIR [OUT_DIR]]
#
# Without BUILD_DIR it installs what is missing (scripts/deps.sh, gnuplot
# included), builds everything in build/ and uses those programs; with
# BUILD_DIR it uses the programs already built there and builds nothing.
# The runs are made in a fresh temporary directory; their files and the PNG
# plots are copied to OUT_DIR (default: out/example under the repository).
#
# The road (see examples/README.md): makecurve writes the curve and its true
# parameters; polident identifies both pairs in one command (the known real
# pole given with --modes); then the classic road, run by run: polfit2 identifies the two pole pairs one after the other, each
# result appended to modes.id so that the next run subtracts it, then once
# more each with the other's estimate subtracted; polstrip removes every
# identified mode; polfitn fits both pairs together as a cross-check. The
# true-versus-identified tables (polident's, then the classic road's) end the
# run; the status is 1 when a value is far from the truth (exp(rho) off by more than 2 %, xi by more than 10 %).
set -Eeu
top=$(cd "$(dirname "$0")/.." && pwd)
example=$top/examples/identification

if [ $# -gt 2 ] || [[ ${1:-} == -* ]]; then
  echo "usage: bash scripts/example.sh [BUILD_DIR [OUT_DIR]]" >&2
  exit 2
fi
if [ $# -ge 1 ]; then
  build=$(cd "$1" && pwd)
else
  build=$top/build
  # The tool chain is needed; gnuplot only for the plots.
  bash "$top/scripts/deps.sh"
  bash "$top/scripts/deps.sh" gnuplot || echo "example: gnuplot could not be installed: the plots will be skipped" >&2
  echo "== building in $build"
  (cd "$top" && cmake --preset default >/dev/null && cmake --build --preset default -j "$(nproc)" >/dev/null)
fi
for tool in polident/polident polfitn0/polfitn0 polfit2/polfit2 polfitn/polfitn polstrip/polstrip examples/makecurve examples/comparemodes; do
  if [ ! -x "$build/$tool" ]; then
    echo "example: $build/$tool is not built" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
step="preparing the curve"
# The output folder keeps whatever else it holds: only its PNG files and its
# runs/ and failed-run/ folders are replaced.
out=${2:-$top/out/example}
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "$out/runs" "$out/failed-run" "$out/polident"
rm -f "$out"/*.png
on_error() {  # once, also when a subshell has already reported
  [ -e "$out/failed-run" ] && return
  cp -R "$work" "$out/failed-run"
  echo "example: FAILED while $step; the files of the runs so far are in $out/failed-run" >&2
}
trap on_error ERR

# ---------------------------------------------------------------- the curve
road=$work/road
mkdir -p "$road"
"$build/examples/makecurve" "$road"
cp "$example/modes.id" "$road/modes.id"
echo "== example in $work"
echo "-- truth.dat (written by makecurve beside cpl.dat and id.dat)"
grep -v '^#' "$road/truth.dat"

# ------------------------------------------------------------------ polident
# One command: start values from the curve alone, the joint fit by polfitn0
# in polident/steps/, the result in polident/modes.id and result.txt, and
# with gnuplot its plots (--plots: its output goes to a file here).
step="running polident"
echo "== polident: the whole identification in one command (the known real pole given with --modes)"
polident_plots=()
if command -v gnuplot >/dev/null 2>&1; then polident_plots=(--plots); fi
(cd "$work" && "$build/polident/polident" --quiet "${polident_plots[@]}" --modes "$example/modes.id" --out polident \
  "$road/cpl.dat" >polident.out)
sed 's/^/   /' "$work/polident.out"

# The line of entry N's multiplicity in a mode list holding one value a line.
entry_line() {  # entry_line FILE N: the line of the multiplicity of entry N
  awk -v want="$2" 'NR == 1 { k = 0; next }
    skip > 0 { --skip; next }
    { ++k; if (k == want) { print NR; exit } m = $1 < 0 ? -$1 : $1; skip = m == 1 ? 2 : 4 }' "$1"
}
# Appends the four records of resu.id2 as an active multiplicity-2 entry and
# raises the count on the first record.
append_pair() {  # append_pair LABEL
  awk -v label="$1" 'NR == 1 { n = $1 + 1; sub(/[^ \t]+/, n) } { print }
    END { print "2            " label }' "$road/modes.id" >"$road/modes.new"
  cat "$road/resu.id2" >>"$road/modes.new"
  mv "$road/modes.new" "$road/modes.id"
}
# Marks entry N inactive (negative multiplicity): it is read and skipped.
deactivate() {  # deactivate N
  local line
  line=$(entry_line "$road/modes.id" "$1")
  awk -v n="$line" 'NR == n { m = -$1; sub(/[^ \t]+/, m); $0 = $0 " (now inactive)" } { print }' "$road/modes.id" >"$road/modes.new"
  mv "$road/modes.new" "$road/modes.id"
}
# Keeps a copy of what a run left, for the plots and for the user.
snapshot() {  # snapshot NAME
  mkdir -p "$work/runs/$1"
  cp "$road"/* "$work/runs/$1/"
}

# ------------------------------------------------------------ polfit2 runs
# Entry 1 of modes.id is the known real pole; the pairs become entries 2..5.
run_polfit2() {  # run_polfit2 NAME LABEL [ENTRY_TO_DEACTIVATE RESU_OF_RUN]
  local name=$1 label=$2
  step="running polfit2 ($name)"
  cp "$example/runs/$name"/* "$road/"
  if [ $# -ge 4 ]; then
    deactivate "$3"
    cp "$work/runs/$4/resu.id2" "$road/resu.id2"
  fi
  (cd "$road" && "$build/polfit2/polfit2" >polfit2.out)
  echo "-- polfit2 $name: $(grep -c '^ CUTSTEP' "$road/polfit2.out" || true) step cuts; resu.id2:"
  sed 's/^/   /' "$road/resu.id2"
  append_pair "$label"
  snapshot "$name"
}
echo "== polfit2: the pairs one after the other, each result appended to modes.id"
run_polfit2 1-pair1 "pair 1, first pass (run 1-pair1)"
run_polfit2 2-pair2 "pair 2, first pass (run 2-pair2; pair 1 subtracted)"
echo "== polfit2 again: each pair with the other's estimate subtracted (its first-pass entry made inactive)"
run_polfit2 3-pair1-again "pair 1, second pass (run 3-pair1-again)" 2 1-pair1
run_polfit2 4-pair2-again "pair 2, second pass (run 4-pair2-again)" 3 2-pair2
echo "-- modes.id after the polfit2 runs"
cat "$road/modes.id"

# ------------------------------------------------------------------ polstrip
step="running polstrip"
(cd "$road" && "$build/polstrip/polstrip" >polstrip.out)
snapshot 5-polstrip
echo "== polstrip: id_upd.dat is id.dat minus every active mode of modes.id"

# ------------------------------------------------------- polfitn cross-check
step="running polfitn"
cross=$work/runs/6-polfitn
mkdir -p "$cross"
cp "$road/id.dat" "$cross/"
cp "$example/modes.id" "$example/crosscheck/input.idn" "$cross/"
(cd "$cross" && "$build/polfitn/polfitn" >polfitn.out)
echo "== polfitn: both pairs fitted together (only the known real pole subtracted)"
sed 's/^/   /' "$cross/resu.idn"

# --------------------------------------------------------------------- plots
# A plot that fails does not hide the table: it is reported, and the example
# fails, after the table.
step="drawing the plots"
plot_failures=0
plot() {  # plot PROGRAM RUN_DIR PREFIX LABEL
  bash "$top/plots/plot.sh" "$1" -d "$2" -o "$out/$3" -l "$4" >/dev/null || plot_failures=$((plot_failures + 1))
}
if command -v gnuplot >/dev/null 2>&1; then
  for name in 1-pair1 2-pair2 3-pair1-again 4-pair2-again; do
    plot polfit2 "$work/runs/$name" "$name" "polfit2 $name"
  done
  plot polstrip "$work/runs/5-polstrip" 5-polstrip polstrip
  plot polfitn "$cross" 6-polfitn polfitn
  plots="plots written: $(find "$out" -maxdepth 1 -name '*.png' -printf '%f\n' | sort | tr '\n' ' ')"
  [ $plot_failures -eq 0 ] || plots="$plots(the plots of $plot_failures runs FAILED)"
else
  plots="gnuplot is not installed: plots skipped (bash scripts/deps.sh gnuplot installs it)"
fi
cp -R "$work/runs" "$out/runs"
cp -R "$work/polident" "$out/polident"

# --------------------------------------------------------------------- table
step="comparing with the truth"
echo
echo "== true versus identified by polident (error: identified / true - 1)"
status=0
"$build/examples/comparemodes" "$road/truth.dat" "$work/polident/modes.id" --source polident || status=$?
echo
echo "== true versus identified by the classic road (error: identified / true - 1)"
"$build/examples/comparemodes" "$road/truth.dat" "$road/modes.id" "$cross/resu.idn" "$cross/fpar.idn" \
  --left "$road/id_upd.dat" || status=$?
echo
echo "$plots"
echo "in: $out"
if [ $status -ne 0 ]; then
  echo "example: FAILED: an identified value is far from the truth (see above)" >&2
  exit 1
fi
if [ $plot_failures -ne 0 ]; then
  echo "example: FAILED: $plot_failures of the plots could not be drawn (messages above)" >&2
  exit 1
fi
echo "example: success"
