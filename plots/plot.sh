#!/usr/bin/env bash
# Draws PNG plots from the files one run of a program leaves in its directory.
#
#   plot.sh PROGRAM [-d RUN_DIR] [-t TRACE] [-o PREFIX] [-l LABEL]
#
# PROGRAM  polfit2, polfit2e, polfitn or polstrip
# RUN_DIR  the directory the program ran in (default: the current directory)
# TRACE    its standard output saved to a file (default: RUN_DIR/PROGRAM.out);
#          the data of the fit window are taken from the window listing there
# PREFIX   where the plots go (default: RUN_DIR/PROGRAM): PREFIX_fit.png and
#          PREFIX_residuals.png; for polstrip PREFIX_curve.png (id.dat and
#          id_upd.dat) and PREFIX_left.png (id_upd.dat alone)
# LABEL    the start of the plot titles (default: PROGRAM)
#
# Exit status 0 when the plots are written, 1 on a missing or unreadable run
# file, 3 when gnuplot is not installed (nothing is drawn).
set -eu
lib=$(cd "$(dirname "$0")" && pwd)
usage() { echo "usage: plot.sh polfit2|polfit2e|polfitn|polstrip [-d RUN_DIR] [-t TRACE] [-o PREFIX] [-l LABEL]" >&2; exit 1; }
[ $# -ge 1 ] || usage
prog=$1; shift
case $prog in polfit2|polfit2e|polfitn|polstrip) ;; *) usage ;; esac
dir=. trace='' prefix='' label=$prog
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case $1 in
    -d) dir=$2 ;; -t) trace=$2 ;; -o) prefix=$2 ;; -l) label=$2 ;; *) usage ;;
  esac
  shift 2
done
: "${trace:=$dir/$prog.out}" "${prefix:=$dir/$prog}"

if ! command -v gnuplot >/dev/null 2>&1; then
  echo "plot.sh: gnuplot is not installed: plots skipped" >&2
  exit 3
fi
fail() { echo "plot.sh: $*" >&2; exit 1; }
need() { for f in "$@"; do [ -s "$f" ] || fail "$f is missing or empty"; done; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The value of record N of a file holding one value at the start of each
# record (a label may follow), exponent letter D turned into E.
record_value() { awk -v n="$2" 'NR == n { v = $1; gsub(/[Dd]/, "E", v); print v; exit }' "$1"; }
# The value of record N of a file written as "$ value" / "$, value".
dollar_value() {
  awk -v n="$2" 'NR == n { sub(/^[^$]*\$,?/, ""); v = $1; gsub(/[Dd]/, "E", v); print v; exit }' "$1"
}
# Field K of the record after the first record of the trace that holds TEXT.
after_text() {
  awk -v t="$2" -v k="$3" 'found { v = $k; gsub(/[Dd]/, "E", v); print v; exit } index($0, t) { found = 1 }' "$1"
}
# Checks that every named variable holds a number and returns gnuplot
# assignments for them.
assignments() {
  local out='' name value
  for name in "$@"; do
    value=${!name}
    [[ $value =~ ^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([Ee][-+]?[0-9]+)?$ ]] || fail "no number for $name (got '$value')"
    out+="$name = real($value); "
  done
  printf '%s' "$out"
}
# All numbers of a file of residuals, one a line.
numbers() { awk '{ for (k = 1; k <= NF; ++k) { v = $k; gsub(/[Dd]/, "E", v); print v } }' "$1"; }
# Pairs the window abscissae (column 2 of window.dat, through the awk
# expression X of x) with the residuals, in order.
residual_table() {
  numbers "$1" >"$tmp/r"
  [ "$(wc -l <"$tmp/r")" -eq "$(wc -l <"$tmp/window.dat")" ] ||
    fail "$1 holds $(wc -l <"$tmp/r") residuals for $(wc -l <"$tmp/window.dat") window points"
  awk -v e="$2" 'NR == FNR { r[FNR] = $1; next } { print (e ? exp($2) : $2), r[FNR] }' "$tmp/r" "$tmp/window.dat" >"$tmp/resid.dat"
}
window_table() {
  need "$trace"
  awk -f "$lib/window.awk" "$trace" >"$tmp/window.dat"
  [ -s "$tmp/window.dat" ] || fail "$trace: no window listing (an empty fit window?)"
}
run_gnuplot() {
  gnuplot -e "lib = '$lib'; window = '$tmp/window.dat'; resid = '$tmp/resid.dat'; label = '$label'; $1" "$lib/$2" ||
    fail "gnuplot failed on $2"
}

# The T* and S* values are read by name in assignments().
# shellcheck disable=SC2034
case $prog in
  polfit2)
    need "$dir/resu.id2" "$dir/residu.id2"
    window_table
    TRHO=$(record_value "$dir/resu.id2" 1) TXI=$(record_value "$dir/resu.id2" 2)
    TA=$(record_value "$dir/resu.id2" 3) TB=$(record_value "$dir/resu.id2" 4)
    head=" Initial parameters : TA, TB, TC, TRHO, TXI"
    SA=$(after_text "$trace" "$head" 1) SB=$(after_text "$trace" "$head" 2) SC=$(after_text "$trace" "$head" 3)
    SRHO=$(after_text "$trace" "$head" 4) SXI=$(after_text "$trace" "$head" 5)
    # TC is fitted when Nump >= 3 (third record of fpar.id2); else it stays at its start value.
    TC=$( [ -f "$dir/fpar.id2" ] && dollar_value "$dir/fpar.id2" 3 )
    [ -n "$TC" ] || TC=$SC
    residual_table "$dir/residu.id2" 1
    run_gnuplot "fitpng = '${prefix}_fit.png'; residpng = '${prefix}_residuals.png'; \
$(assignments TA TB TC TRHO TXI SA SB SC SRHO SXI)" polfit2.gp
    echo "${prefix}_fit.png ${prefix}_residuals.png"
    ;;
  polfit2e)
    need "$dir/resu.id2" "$dir/residu.id2"
    window_table
    TLAMBDA=$(record_value "$dir/resu.id2" 1) TMU=$(record_value "$dir/resu.id2" 2)
    TA=$(record_value "$dir/resu.id2" 3) TB=$(record_value "$dir/resu.id2" 4)
    head=" Initial parameters : TA, TB, TLAMBDA, TMU"
    SA=$(after_text "$trace" "$head" 1) SB=$(after_text "$trace" "$head" 2)
    SLAMBDA=$(after_text "$trace" "$head" 3) SMU=$(after_text "$trace" "$head" 4)
    residual_table "$dir/residu.id2" 0
    run_gnuplot "fitpng = '${prefix}_fit.png'; residpng = '${prefix}_residuals.png'; \
$(assignments TA TB TLAMBDA TMU SA SB SLAMBDA SMU)" polfit2e.gp
    echo "${prefix}_fit.png ${prefix}_residuals.png"
    ;;
  polfitn)
    need "$dir/fpar.idn" "$dir/residu.idn" "$dir/input.idn"
    window_table
    TC=$(awk '/\$/ { sub(/^[^$]*\$,?/, ""); v = $1 } END { gsub(/[Dd]/, "E", v); print v }' "$dir/fpar.idn")
    first=$(awk 'NR == 1 { print $1 }' "$tmp/window.dat")
    niter=$(record_value "$dir/input.idn" 2)
    [[ $niter =~ ^-?[0-9]+$ ]] || fail "$dir/input.idn: no NITER on its second record"
    # func_0.idn belongs to this run only when it made the amplitude pre-fit;
    # func_k.idn only when it made at least k iterations (older ones are stale).
    ks=()
    grep -q " Na, ifpar " "$trace" && ks+=(0)
    for ((k = 1; k <= 9 && k <= niter; ++k)); do ks+=("$k"); done
    curves='' titles=''
    for k in "${ks[@]}"; do
      f=$dir/func_$k.idn
      need "$f"
      # Window points only (the records before the window hold 0), plus TC.
      awk -v first="$first" -v tc="$TC" 'NR > 1 && NR - 1 >= first { print 10 ^ $1, $2 + tc }' "$f" >"$tmp/func_$k.dat"
      curves+="$tmp/func_$k.dat "
      if [ "$k" -eq 0 ]; then titles+='"func_0.idn: pre-fit" '; else titles+="\"func_$k.idn: iteration $k\" "; fi
    done
    [ -n "$curves" ] || fail "no model curve of this run (no pre-fit and NITER = $niter)"
    residual_table "$dir/residu.idn" 1
    run_gnuplot "fitpng = '${prefix}_fit.png'; residpng = '${prefix}_residuals.png'; \
curves = '$curves'; titles = '$titles'; $(assignments TC)" polfitn.gp
    echo "${prefix}_fit.png ${prefix}_residuals.png"
    ;;
  polstrip)
    need "$dir/id.dat" "$dir/id_upd.dat"
    # Both files: N on the first record, then the pairs in any layout.
    pairs() { awk 'NR == 1 { n = $1; next } { for (k = 1; k <= NF; ++k) v[++m] = $k }
                   END { for (i = 1; i <= n && 2 * i <= m; ++i) print v[2 * i - 1], v[2 * i] }' "$1"; }
    pairs "$dir/id.dat" >"$tmp/before.dat"
    pairs "$dir/id_upd.dat" >"$tmp/after.dat"
    gnuplot -e "lib = '$lib'; before = '$tmp/before.dat'; after = '$tmp/after.dat'; label = '$label'; \
fitpng = '${prefix}_curve.png'; leftpng = '${prefix}_left.png'" "$lib/polstrip.gp" ||
      fail "gnuplot failed on polstrip.gp"
    echo "${prefix}_curve.png ${prefix}_left.png"
    ;;
esac
