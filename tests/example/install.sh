#!/usr/bin/env bash
# cmake --install puts the programs in PREFIX/bin and the plot scripts in
# PREFIX/share/polfit/plots; the installed programs run and the installed
# plot script draws from a run made with them.
#
#   install.sh BUILD_DIR PROGRAM...
set -u
build=$(cd "$1" && pwd)
shift
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cmake --install "$build" --prefix "$tmp/prefix" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "cmake --install"; }
for prog in "$@"; do
  [ -x "$tmp/prefix/bin/$prog" ] || fail "bin/$prog is not installed"
  "$tmp/prefix/bin/$prog" --help >/dev/null || fail "$prog --help exits with $?"
done
[ "$(ls "$tmp/prefix/bin" | wc -l)" -eq $# ] || fail "bin/ holds more than the programs: $(ls "$tmp/prefix/bin")"
plots=$tmp/prefix/share/polfit/plots
for f in plot.sh window.awk terminal.gp polfit2.gp polfit2e.gp polfitn.gp polstrip.gp; do
  [ -s "$plots/$f" ] || fail "share/polfit/plots/$f is not installed"
done
[ -x "$plots/plot.sh" ] || fail "plot.sh is not executable"
if [ -x "$tmp/prefix/bin/polident" ]; then
  [ -s "$tmp/prefix/share/man/man1/polident.1" ] || fail "share/man/man1/polident.1 is not installed"
fi

# A polstrip run with the installed program, drawn by the installed script.
mkdir "$tmp/run"
cd "$tmp/run"
printf '3   Nombre de points\n0 1.\n1 2.\n0.5 3.\n' >id.dat
printf '1\n1\n0.\n1.\n' >modes.id
"$tmp/prefix/bin/polstrip" || fail "installed polstrip exits with $?"
bash "$plots/plot.sh" polstrip >plot.log 2>&1
status=$?
if command -v gnuplot >/dev/null 2>&1; then
  [ $status -eq 0 ] || { cat plot.log; fail "installed plot.sh exits with $status"; }
  [ -s polstrip_curve.png ] && [ -s polstrip_left.png ] || fail "installed plot.sh drew nothing"
else
  [ $status -eq 3 ] && grep -q "plots skipped" plot.log || fail "without gnuplot plot.sh must say plots skipped (status 3)"
fi
echo ok
