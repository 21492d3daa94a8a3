#!/usr/bin/env bash
# Draws PNG plots from the files one run of a program leaves in its directory.
#
#   plot.sh PROGRAM [-d RUN_DIR] [-t TRACE] [-o PREFIX] [-l LABEL]
#   plot.sh --help
#
# PROGRAM  polfit2, polfitn, polfitn0, polfit2e, polfit1 or polstrip
# RUN_DIR  the directory the program ran in (default: the current directory)
# TRACE    its standard output saved to a file (default: RUN_DIR/PROGRAM.out);
#          the data of the fit window are taken from the window listing there
#          (polfit1: from Vertic_horiz_cloud_relat.dat), and the start values
#          from its "Initial parameters" records
# PREFIX   where the plots go (default: RUN_DIR/PROGRAM): for a fitting
#          program PREFIX_fit.png (the data with the start and the fitted
#          model), PREFIX_residuals.png (y - model after the last step) and
#          PREFIX_chi2.png (CHI2 after each iteration, from the summary
#          RUN_DIR/PROGRAM.json); for polstrip PREFIX_curve.png (id.dat and
#          id_upd.dat) and PREFIX_left.png (id_upd.dat alone)
# LABEL    the start of the plot titles (default: PROGRAM)
#
# Exit status 0 when the plots are written, 1 on a missing or unreadable run
# file (or a wrong argument), 3 when gnuplot is not installed (nothing is drawn).
set -eu
lib=$(cd "$(dirname "$0")" && pwd)
programs="polfit2|polfitn|polfitn0|polfit2e|polfit1|polstrip"
usage_line="usage: plot.sh $programs [-d RUN_DIR] [-t TRACE] [-o PREFIX] [-l LABEL]"
usage() { echo "$usage_line" >&2; echo "(plot.sh --help says more)" >&2; exit 1; }
if [ "${1:-}" = --help ]; then
  echo "$usage_line"
  sed -n '3,/^set -eu/p' "$0" | sed -e '/^set -eu/d' -e 's/^# \{0,1\}//'
  exit 0
fi
[ $# -ge 1 ] || usage
prog=$1; shift
case $prog in polfit2 | polfitn | polfitn0 | polfit2e | polfit1 | polstrip) ;; *) usage ;; esac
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
# The last value of such a file (TC, the last entry of an N-pair fit vector).
last_dollar_value() {
  awk '/\$/ { sub(/^[^$]*\$,?/, ""); v = $1 } END { gsub(/[Dd]/, "E", v); print v }' "$1"
}
# The first N numbers after the first record of the trace that holds TEXT
# (they may run over several records), space-separated.
numbers_after() {
  awk -v t="$2" -v n="$3" '
    found { for (k = 1; k <= NF && got < n; ++k) { v = $k; gsub(/[Dd]/, "E", v); out = out (got ? " " : "") v; ++got }
            if (got >= n) { print out; exit } }
    !found && index($0, t) { found = 1 }' "$1"
}
# The numbers of a results file whose writes each end with a label: the
# numbers before the word LABEL, space-separated (resu.idn: "rho", "xi", "amplitudes").
labelled_numbers() {
  awk -v want="$2" '
    { for (k = 1; k <= NF; ++k) {
        if ($k ~ /^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([EeDd][-+]?[0-9]+)?$/) { v = $k; gsub(/[Dd]/, "E", v); cur = cur (cur == "" ? "" : " ") v }
        else if ($k == want) { print cur; exit }
        else cur = "" } }' "$1"
}
is_number() { [[ $1 =~ ^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([Ee][-+]?[0-9]+)?$ ]]; }
# Checks that every named variable holds a number and returns gnuplot
# assignments for them.
assignments() {
  local out='' name value
  for name in "$@"; do
    value=${!name}
    is_number "$value" || fail "no number for $name (got '$value')"
    out+="$name = real($value); "
  done
  printf '%s' "$out"
}
# A gnuplot array NAME of the numbers that follow, checked.
array_assignment() {
  local name=$1 v list=''
  shift
  [ $# -gt 0 ] || fail "no values for $name"
  for v in "$@"; do
    is_number "$v" || fail "no number in $name (got '$v')"
    list+="${list:+, }real($v)"
  done
  printf 'array %s[%d] = [%s]; ' "$name" $# "$list"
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
# The CHI2 history of the run's summary (iteration, CHI2; 0 is the start)
# into chi2.dat, its verdict and the number of iterations it made; the
# summary is one value a line, as the programs write it.
summary_tables() {
  local summary=$dir/$prog.json
  need "$summary"
  awk '/"chi2": \[/ { on = 1; next } on && /\]/ { exit }
       on { v = $1; sub(/,$/, "", v); if (v != "null") print n + 0, v; ++n }' "$summary" >"$tmp/chi2.dat"
  [ -s "$tmp/chi2.dat" ] || fail "$summary: no CHI2 history"
  verdict=$(sed -n 's/^ *"verdict": "\(.*\)",\{0,1\}$/\1/p' "$summary")
  [ -n "$verdict" ] || fail "$summary: no verdict"
  iterations=$(sed -n 's/^ *"iterations": \([0-9][0-9]*\),\{0,1\}$/\1/p' "$summary")
  [ -n "$iterations" ] || fail "$summary: no iteration count"
}
run_gnuplot() {
  gnuplot -e "lib = '$lib'; window = '$tmp/window.dat'; resid = '$tmp/resid.dat'; chi2 = '$tmp/chi2.dat'; \
label = '$label'; verdict = '$verdict'; fitpng = '${prefix}_fit.png'; residpng = '${prefix}_residuals.png'; \
chi2png = '${prefix}_chi2.png'; $1" "$lib/$2" || fail "gnuplot failed on $2"
  echo "${prefix}_fit.png ${prefix}_residuals.png ${prefix}_chi2.png"
}
# IPP, the final TRHO, TXI and TQ of an N-pair results file and TC of its
# fit vector, as gnuplot assignments.
npair_finals() {
  need "$dir/resu.idn" "$dir/fpar.idn"
  local rho xi tq
  rho=$(labelled_numbers "$dir/resu.idn" rho)
  xi=$(labelled_numbers "$dir/resu.idn" xi)
  tq=$(labelled_numbers "$dir/resu.idn" amplitudes)
  TC=$(last_dollar_value "$dir/fpar.idn")
  # shellcheck disable=SC2086  # the values, one word each
  printf '%s' "IPP = $(wc -w <<<"$rho"); $(assignments TC)$(array_assignment R $rho)$(array_assignment XI $xi)$(array_assignment TQ $tq)"
}

[ "$prog" = polstrip ] || summary_tables
# The T* and S* values are read by name in assignments().
# shellcheck disable=SC2034
case $prog in
  polfit2)
    need "$dir/resu.id2" "$dir/residu.id2"
    window_table
    TRHO=$(record_value "$dir/resu.id2" 1) TXI=$(record_value "$dir/resu.id2" 2)
    TA=$(record_value "$dir/resu.id2" 3) TB=$(record_value "$dir/resu.id2" 4)
    head=" Initial parameters : TA, TB, TC, TRHO, TXI"
    read -r SA SB SC SRHO SXI < <(numbers_after "$trace" "$head" 5) || fail "$trace: no initial parameters"
    # TC is fitted when Nump >= 3 (third record of fpar.id2); else it stays at its start value.
    TC=$( [ -f "$dir/fpar.id2" ] && dollar_value "$dir/fpar.id2" 3 )
    [ -n "$TC" ] || TC=$SC
    residual_table "$dir/residu.id2" 1
    run_gnuplot "$(assignments TA TB TC TRHO TXI SA SB SC SRHO SXI)" polfit2.gp
    ;;
  polfit2e)
    need "$dir/resu.id2" "$dir/residu.id2"
    window_table
    TLAMBDA=$(record_value "$dir/resu.id2" 1) TMU=$(record_value "$dir/resu.id2" 2)
    TA=$(record_value "$dir/resu.id2" 3) TB=$(record_value "$dir/resu.id2" 4)
    head=" Initial parameters : TA, TB, TLAMBDA, TMU"
    read -r SA SB SLAMBDA SMU < <(numbers_after "$trace" "$head" 4) || fail "$trace: no initial parameters"
    residual_table "$dir/residu.id2" 0
    # The ordinate is logarithmic when every window ordinate is positive.
    logy=$(awk '$3 <= 0 { bad = 1 } END { print bad ? 0 : 1 }' "$tmp/window.dat")
    run_gnuplot "logy = $logy; $(assignments TA TB TLAMBDA TMU SA SB SLAMBDA SMU)" polfit2e.gp
    ;;
  polfitn)
    need "$dir/fpar.idn" "$dir/residu.idn"
    window_table
    finals=$(npair_finals)
    TC=$(last_dollar_value "$dir/fpar.idn")
    first=$(awk 'NR == 1 { print $1 }' "$tmp/window.dat")
    # func_0.idn belongs to this run only when it made the amplitude pre-fit;
    # func_k.idn only when it made at least k iterations (older ones are stale).
    ks=() prefit=0
    grep -q " Na, ifpar " "$trace" && ks+=(0) && prefit=1
    for ((k = 1; k <= 9 && k <= iterations; ++k)); do ks+=("$k"); done
    curves='' titles=''
    for k in "${ks[@]}"; do
      f=$dir/func_$k.idn
      need "$f"
      # Window points only (the records before the window hold 0), plus TC.
      awk -v first="$first" -v tc="$TC" 'NR > 1 && NR - 1 >= first { print 10 ^ $1, $2 + tc }' "$f" >"$tmp/func_$k.dat"
      curves+="$tmp/func_$k.dat "
      if [ "$k" -eq 0 ]; then titles+='"func_0.idn (pre-fit)" '; else titles+="\"func_$k.idn: iteration $k of $iterations\" "; fi
    done
    residual_table "$dir/residu.idn" 1
    run_gnuplot "curves = '$curves'; titles = '$titles'; prefit = $prefit; iterations = $iterations; $finals" polfitn.gp
    ;;
  polfitn0)
    need "$dir/residu.idn"
    window_table
    finals=$(npair_finals)
    ipp=$(awk '/ Number of pairs of poles: / { print $NF; exit }' "$trace")
    [[ $ipp =~ ^[0-9]+$ ]] || fail "$trace: no \"Number of pairs of poles\" record"
    SC=$(numbers_after "$trace" " Initial parameters :  TC " 1)
    read -r -a start < <(numbers_after "$trace" " Initial parameters : TQ, TRHO, TXI" $((4 * ipp))) || true
    [ "${#start[@]}" -eq $((4 * ipp)) ] || fail "$trace: no initial parameters"
    starts="$(assignments SC)$(array_assignment SQ "${start[@]:0:2*ipp}")"
    starts+="$(array_assignment SR "${start[@]:2*ipp:ipp}")$(array_assignment SXI "${start[@]:3*ipp:ipp}")"
    residual_table "$dir/residu.idn" 1
    run_gnuplot "iterations = $iterations; $finals $starts" polfitn0.gp
    ;;
  polfit1)
    points=$dir/Vertic_horiz_cloud_relat.dat
    need "$points" "$dir/fpar.id1" "$dir/residu.id1"
    # The observed points, the adjusted abscissae X(i), Y(i) of fpar.id1 and
    # the plane: "i ZOBS SIGZ plane-at-the-adjusted-abscissae".
    numbers "$points" >"$tmp/p"
    awk '/\$/ { sub(/^[^$]*\$,?/, ""); v = $1; gsub(/[Dd]/, "E", v); print v }' "$dir/fpar.id1" >"$tmp/f"
    awk 'NR == FNR { f[FNR] = $1; nf = FNR; next }
         FNR == 1 { n = $1; next } { c[FNR - 1] = $1 }
         END {
           if (nf != 3 + 2 * n) { print "fpar.id1 holds " nf " values for " n " points" > "/dev/stderr"; exit 1 }
           for (i = 1; i <= n; ++i) {
             z = c[6 * (i - 1) + 4]; sz = c[6 * (i - 1) + 1]
             printf "%d %s %s %.9g\n", i, z, sz, f[1] * f[3 + i] + f[2] * f[3 + n + i] + f[3]
           } }' "$tmp/f" "$tmp/p" >"$tmp/window.dat" || fail "$dir/fpar.id1 does not match $points"
    numbers "$dir/residu.id1" | awk '{ print NR, $1 }' >"$tmp/resid.dat"
    [ "$(wc -l <"$tmp/resid.dat")" -eq "$(wc -l <"$tmp/window.dat")" ] ||
      fail "$dir/residu.id1 holds $(wc -l <"$tmp/resid.dat") residuals for $(wc -l <"$tmp/window.dat") points"
    TA=$(dollar_value "$dir/fpar.id1" 1) TB=$(dollar_value "$dir/fpar.id1" 2) TC=$(dollar_value "$dir/fpar.id1" 3)
    run_gnuplot "$(assignments TA TB TC)" polfit1.gp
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
