# N = 2: only TA and TB vary and the model is linear in them, so the first
# evaluation of the first iteration gives CHI2 = CHI2L and no cut follows.
set -eu
awk '
  /^ CHI2, CHI2INIT, CHI2L $/ { getline; gsub("D", "E"); chi2 = $1; chi2l = $3; seen = 1; exit }
  /^ CUTSTEP$/ { print "cut before the first chi-square"; exit 1 }
  END {
    if (!seen) { print "no chi-square record"; exit 1 }
    d = chi2 - chi2l; if (d < 0) d = -d
    if (d > 1e-4 * chi2l) { printf "CHI2 %g, CHI2L %g\n", chi2, chi2l; exit 1 }
  }' trace.txt
# The iteration is not cut at all.
if grep -q "^ CUTSTEP$" trace.txt; then echo "the step was cut"; exit 1; fi
# The rates stay at their first approximation 2/(xmin + xmax) and half of it.
awk 'NR == 1 && $1 != 2.0 / 7.5 { exit 1 } NR == 2 && $1 != 1.0 / 7.5 { exit 1 }' resu.id2
