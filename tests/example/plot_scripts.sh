#!/usr/bin/env bash
# plots/plot.sh on runs outside the example: a polfit2e run is drawn (two
# PNG files); a run directory lacking a result file or a trace without a
# window listing is refused with status 1 and a message naming the file;
# without gnuplot the status is 3.
set -u
build=$(cd "$1" && pwd)
top=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cd "$tmp" || exit 1

# Two decaying exponentials on a linear abscissa; polfit2e multiplies the
# ordinates by 23.8, so they are written divided by it.
awk 'BEGIN { print 30; for (i = 1; i <= 30; ++i) { x = 0.25 * i; printf "%.9g %.9g\n", x, (20 * exp(-0.3 * x) + 20 * exp(-1.2 * x)) / 23.8 } }' >cpl.dat
printf '0\n' >modes.id
printf '4 N\n8 niter\n0.5 xmin\n7.0 xmax\n0 iappr\n' >input.id2
"$build/polfit2e/polfit2e" >polfit2e.out || fail "polfit2e exits with $?"

bash "$top/plots/plot.sh" polfit2e >log 2>&1
status=$?
if ! command -v gnuplot >/dev/null 2>&1; then
  { [ $status -eq 3 ] && grep -q "plots skipped" log; } || fail "without gnuplot: status $status, $(cat log)"
  echo "ok (gnuplot not installed)"
  exit 0
fi
[ $status -eq 0 ] || { cat log; fail "plot.sh polfit2e exits with $status"; }
for f in polfit2e_fit.png polfit2e_residuals.png; do
  [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' \n')" = 89504e47 ] || fail "$f is not a PNG file"
done

# Refusals: what is missing is named.
mv residu.id2 residu.keep
bash "$top/plots/plot.sh" polfit2e >log 2>&1
{ [ $? -eq 1 ] && grep -q "residu.id2 is missing" log; } || fail "a missing residu.id2: $(cat log)"
mv residu.keep residu.id2
grep -v '^  *[0-9]' polfit2e.out >notrace.out
bash "$top/plots/plot.sh" polfit2e -t notrace.out >log 2>&1
{ [ $? -eq 1 ] && grep -q "no window listing" log; } || fail "a trace without window listing: $(cat log)"
head -c 100 residu.id2 >residu.short && mv residu.short residu.id2
bash "$top/plots/plot.sh" polfit2e >log 2>&1
{ [ $? -eq 1 ] && grep -q "residuals for 27 window points" log; } || fail "too few residuals: $(cat log)"
echo ok
