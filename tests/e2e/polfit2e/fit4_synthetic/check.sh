# The curve is 20*exp(-0.3x) + 20*exp(-1.2x) (after the factor 23.8) with a
# small deterministic perturbation; the fit must land close to that truth.
set -eu
awk '
  function near(name, got, want, tol) {
    if (got - want > tol * want || want - got > tol * want) {
      printf "%s = %.9g, expected %.9g within %g%%\n", name, got, want, 100 * tol; bad = 1
    }
  }
  NR == 1 { near("TLAMBDA", $1, 0.3, 0.02) }
  NR == 2 { near("TMU", $1, 1.2, 0.03) }
  NR == 3 { near("TA", $1, 20, 0.02) }
  NR == 4 { near("TB", $1, 20, 0.02) }
  END { if (NR != 4) { print "resu.id2 has " NR " records"; bad = 1 }; exit bad }
' resu.id2
# The residuals left are of the size of the perturbation (amplitude 0.0476).
awk '{ for (k = 1; k <= NF; k++) { s += $k * $k; n++ } }
     END { rms = sqrt(s / n); if (n != 27 || rms > 0.04) { printf "n = %d, rms = %g\n", n, rms; exit 1 } }' residu.id2
