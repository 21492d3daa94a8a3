#!/usr/bin/env bash
# Runs scripts/example.sh against a build tree and checks what it leaves.
#
#   run_example.sh road BUILD_DIR        the example as a user runs it: it must
#                                        succeed, print the table, and write
#                                        every plot (when gnuplot is installed)
#   run_example.sh no_gnuplot BUILD_DIR  the same with gnuplot hidden from PATH:
#                                        it must still succeed and say that
#                                        the plots were skipped
set -u
mode=$1
build=$(cd "$2" && pwd)
top=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; echo "---- output of the example"; cat "$tmp/log"; exit 1; }

path=$PATH
if [ "$mode" = no_gnuplot ]; then
  # A PATH holding every command of the usual directories except gnuplot.
  mkdir "$tmp/bin"
  for d in /usr/local/bin /usr/bin /bin; do
    [ -d "$d" ] || continue
    for f in "$d"/*; do
      name=${f##*/}
      case $name in gnuplot*) continue ;; esac
      [ -e "$tmp/bin/$name" ] || ln -s "$f" "$tmp/bin/$name"
    done
  done
  path=$tmp/bin
fi

PATH=$path bash "$top/scripts/example.sh" "$build" "$tmp/out" >"$tmp/log" 2>&1
status=$?
[ $status -eq 0 ] || fail "scripts/example.sh exited with status $status"

for want in "true versus identified by polident" "verdict: identified" "true versus identified" "pair 1   true" "pair 2   true" "polfitn (TC)" \
            "left after polstrip" "example: success"; do
  grep -qF -- "$want" "$tmp/log" || fail "the output lacks \"$want\""
done
# One judged polfit2 row and one polfitn row per pair, plus the inactive first passes.
[ "$(grep -c '^ *polfit2  ' "$tmp/log")" -eq 2 ] || fail "expected 2 active polfit2 rows in the table"
[ "$(grep -c '^ *polfit2 (inactive)' "$tmp/log")" -eq 2 ] || fail "expected 2 inactive polfit2 rows"
[ "$(grep -c '^ *polfitn  ' "$tmp/log")" -eq 2 ] || fail "expected 2 polfitn rows"
[ "$(grep -c '^ *polident  ' "$tmp/log")" -eq 2 ] || fail "expected 2 polident rows"
[ -s "$tmp/out/runs/6-polfitn/resu.idn" ] || fail "the run files were not copied to the output folder"
[ -s "$tmp/out/polident/result.json" ] || fail "polident's folder was not copied to the output folder"

pngs="1-pair1_fit 1-pair1_residuals 1-pair1_chi2 2-pair2_fit 2-pair2_residuals 2-pair2_chi2
      3-pair1-again_fit 3-pair1-again_residuals 3-pair1-again_chi2 4-pair2-again_fit
      4-pair2-again_residuals 4-pair2-again_chi2 5-polstrip_curve 5-polstrip_left 6-polfitn_fit
      6-polfitn_residuals 6-polfitn_chi2"
if [ "$mode" = road ] && PATH=$path command -v gnuplot >/dev/null 2>&1; then
  for p in $pngs; do
    f=$tmp/out/$p.png
    [ -s "$f" ] || fail "$p.png is missing or empty"
    [ "$(head -c 8 "$f" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$p.png is not a PNG file"
    [ "$(wc -c <"$f")" -gt 5000 ] || fail "$p.png is too small to hold a plot"
  done
  grep -qF "plots written:" "$tmp/log" || fail "the output does not name the plots"
else
  grep -qF "plots skipped" "$tmp/log" || fail "without gnuplot the output must say that the plots were skipped"
  [ -z "$(ls "$tmp/out"/*.png 2>/dev/null)" ] || fail "PNG files written without gnuplot"
fi
echo "ok: $mode"
