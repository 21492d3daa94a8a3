#!/usr/bin/env bash
# cmake --install puts the programs, stripped, in PREFIX/bin, the plot
# scripts in PREFIX/share/polfit/plots, the user's documents (and no other) in
# PREFIX/share/doc/polfit and a manual page per program in
# PREFIX/share/man/man1; the installed programs run, their manual pages show
# what their --help prints, their --help names their page of the documents,
# and the installed plot script draws from a run made with them.
#
#   install.sh BUILD_DIR PROGRAM...
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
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
[ "$(find "$tmp/prefix/bin" -mindepth 1 -maxdepth 1 | wc -l)" -eq $# ] || fail "bin/ holds more than the programs: $(ls "$tmp/prefix/bin")"

# The programs are stripped: no symbol table, no debugging information, and
# smaller than built (RelWithDebInfo builds carry both).
for prog in "$@"; do
  sections=$(readelf -S -W "$tmp/prefix/bin/$prog") || fail "readelf -S bin/$prog exits with $?"
  if grep -q -E ' \.(symtab|debug_info) ' <<<"$sections"; then
    fail "bin/$prog is not stripped: $(grep -o -E ' \.(symtab|debug_[a-z]+) ' <<<"$sections" | tr -d '\n')"
  fi
  [ "$(stat -c %s "$tmp/prefix/bin/$prog")" -lt "$(stat -c %s "$build/$prog/$prog")" ] ||
    fail "bin/$prog is not smaller than $build/$prog/$prog"
done

# The user's documents, exactly: README.md, doc/*.md but the developers'
# page, examples/README.md, each as in the source tree, in the tree's layout
# so that every link among them holds there too.
doc=$tmp/prefix/share/doc/polfit
(cd "$top" && { echo README.md; find doc -maxdepth 1 -name '*.md' ! -name developers.md; echo examples/README.md; } |
  LC_ALL=C sort) >"$tmp/want"
(cd "$doc" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$tmp/got"
diff "$tmp/want" "$tmp/got" >"$tmp/diff" || { cat "$tmp/diff"; fail "share/doc/polfit/ does not hold exactly the user's documents"; }
while read -r page; do
  cmp -s "$doc/$page" "$top/$page" || fail "share/doc/polfit/$page is not $page of the source tree"
done <"$tmp/want"
mapfile -t pages < <(sed "s|^|$doc/|" "$tmp/want")
/usr/bin/python3 "$top/tests/docs/links.py" "$doc" "${pages[@]}" >"$tmp/links" ||
  { cat "$tmp/links"; fail "a link of the installed documents does not resolve there"; }

# A manual page per program: its description is the --help text, line for
# line; man finds it on MANPATH; --help names it and the documentation.
command -v man >/dev/null 2>&1 || fail "man is not installed (scripts/deps.sh installs man-db)"
for prog in "$@"; do
  page=$tmp/prefix/share/man/man1/$prog.1
  [ -s "$page" ] || fail "share/man/man1/$prog.1 is not installed"
  "$tmp/prefix/bin/$prog" --help >"$tmp/help" || fail "$prog --help exits with $?"
  sed -n '/^\.nf$/,/^\.fi$/p' "$page" | sed -e '1d' -e '$d' -e 's/\\-/-/g' -e 's/^\\&//' -e 's/\\e/\\/g' >"$tmp/page"
  diff "$tmp/help" "$tmp/page" >"$tmp/diff" || { cat "$tmp/diff"; fail "the manual page of $prog differs from its --help"; }
  MANPATH=$tmp/prefix/share/man MANWIDTH=100 man -P cat "$prog" >"$tmp/man" 2>"$tmp/man.err" ||
    { cat "$tmp/man.err"; fail "man $prog exits with $?"; }
  grep -q "usage: $prog " "$tmp/man" || fail "man $prog does not show its --help text"
  grep -q "^EXIT STATUS" "$tmp/man" || fail "man $prog has no EXIT STATUS section"
  # A program that takes arguments shows them in the synopsis.
  arguments=$(sed -n '1s/^usage: [^ ]* *//p' "$tmp/help")
  case $arguments in
    "(run without arguments"*) ;;
    *) grep -qF "$prog $arguments" "$tmp/man" || fail "man $prog: the synopsis lacks \"$arguments\"" ;;
  esac
  # Its "Documentation:" line names its manual page and its page of the
  # installed documents, which is there.
  page=$(sed -n "s|^Documentation: man $prog; .*\(doc/$prog\.md\).*|\1|p" "$tmp/help")
  if [ -z "$page" ] || ! grep -q "share/doc/polfit/" "$tmp/help"; then
    fail "$prog --help does not name its manual page and doc/$prog.md in share/doc/polfit/"
  fi
  [ -s "$doc/$page" ] || fail "$prog --help names $page, which is not installed"
done
plots=$tmp/prefix/share/polfit/plots
for f in plot.sh window.awk terminal.gp chi2.gp npair.gp polfit2.gp polfit2e.gp polfitn.gp polfitn0.gp polfit1.gp \
  polstrip.gp; do
  [ -s "$plots/$f" ] || fail "share/polfit/plots/$f is not installed"
done
[ -x "$plots/plot.sh" ] || fail "plot.sh is not executable"

# A polstrip run with the installed program, drawn by the installed script.
mkdir "$tmp/run"
cd "$tmp/run" || exit 1
printf '3   Nombre de points\n0 1.\n1 2.\n0.5 3.\n' >id.dat
printf '1\n1\n0.\n1.\n' >modes.id
"$tmp/prefix/bin/polstrip" || fail "installed polstrip exits with $?"
bash "$plots/plot.sh" polstrip >plot.log 2>&1
status=$?
if command -v gnuplot >/dev/null 2>&1; then
  [ $status -eq 0 ] || { cat plot.log; fail "installed plot.sh exits with $status"; }
  { [ -s polstrip_curve.png ] && [ -s polstrip_left.png ]; } || fail "installed plot.sh drew nothing"
else
  { [ $status -eq 3 ] && grep -q "plots skipped" plot.log; } || fail "without gnuplot plot.sh must say plots skipped (status 3)"
fi
echo ok
