#!/usr/bin/env bash
# plots/plot.sh on the runs that end-to-end cases leave (their expected
# files and standard output as the run directory): every fitting program's
# run is drawn (fit, residuals and CHI2 panels), polstrip's too; --help
# exits 0; a run directory lacking a result file or its summary, a trace
# without a window listing and too few residuals are refused with status 1
# and a message naming what is wrong. Without gnuplot plot.sh must exit with
# 3 and say so, and the test is skipped (status 77): nothing was drawn.
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
e2e=$top/tests/e2e
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
plot() { bash "$top/plots/plot.sh" "$@" >"$tmp/log" 2>&1; }

bash "$top/plots/plot.sh" --help >"$tmp/help" 2>&1 || fail "plot.sh --help exits with $?"
grep -q "^usage: plot.sh " "$tmp/help" || fail "plot.sh --help prints no usage: $(cat "$tmp/help")"

# run_dir PROGRAM CASE: the case's run directory, the trace as PROGRAM.out.
run_dir() {
  local d=$tmp/$1-$2
  mkdir -p "$d"
  cp -R "$e2e/$1/$2/expected/files/." "$d/"
  cp "$e2e/$1/$2/expected/stdout" "$d/$1.out"
  echo "$d"
}

if ! command -v gnuplot >/dev/null 2>&1; then
  plot polfit2 -d "$(run_dir polfit2 enough_iterations)"
  status=$?
  { [ $status -eq 3 ] && grep -q "plots skipped" "$tmp/log"; } || fail "without gnuplot: status $status, $(cat "$tmp/log")"
  echo "SKIPPED: gnuplot is not installed (bash scripts/deps.sh gnuplot installs it); nothing was drawn"
  exit 77
fi

is_png() { [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]; }
for run in polfit2/enough_iterations polfit2/poor_start polfitn/two_pairs polfitn/six_pairs \
  polfitn0/enough_iterations polfitn0/two_pairs polfit2e/fit4_synthetic polfit2e/poor_start \
  polfit1/noisy_plane polfit1/one_iteration polstrip/worked_example; do
  prog=${run%/*}
  d=$(run_dir "$prog" "${run#*/}")
  plot "$prog" -d "$d" || { cat "$tmp/log"; fail "plot.sh $prog on $run exits with $?"; }
  if [ "$prog" = polstrip ]; then pngs="curve left"; else pngs="fit residuals chi2"; fi
  for p in $pngs; do
    f=$d/${prog}_$p.png
    is_png "$f" || fail "$run: ${prog}_$p.png is not a PNG file"
    grep -qF "$f" "$tmp/log" || fail "$run: plot.sh does not name ${prog}_$p.png"
  done
done

# Refusals: what is missing is named.
d=$(run_dir polfit2e fit4_synthetic)
cd "$d" || exit 1
mv residu.id2 residu.keep
plot polfit2e
{ [ $? -eq 1 ] && grep -q "residu.id2 is missing" "$tmp/log"; } || fail "a missing residu.id2: $(cat "$tmp/log")"
mv residu.keep residu.id2
mv polfit2e.json summary.keep
plot polfit2e
{ [ $? -eq 1 ] && grep -q "polfit2e.json is missing" "$tmp/log"; } || fail "a missing summary: $(cat "$tmp/log")"
mv summary.keep polfit2e.json
grep -v '^  *[0-9]' polfit2e.out >notrace.out
plot polfit2e -t notrace.out
{ [ $? -eq 1 ] && grep -q "no window listing" "$tmp/log"; } || fail "a trace without window listing: $(cat "$tmp/log")"
head -c 100 residu.id2 >residu.short && mv residu.short residu.id2
plot polfit2e
{ [ $? -eq 1 ] && grep -q "residuals for 27 window points" "$tmp/log"; } || fail "too few residuals: $(cat "$tmp/log")"
echo ok
