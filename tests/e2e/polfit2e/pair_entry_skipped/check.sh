# The curve holds 25*exp(-0.3x) + 20*exp(-1.2x). The mode list was written for
# polfit2: a pole pair (its four records as resu.id2 holds them), then an
# inactive real pole. The pair is reported and skipped whole, the real pole is
# skipped, so nothing is subtracted and the fit finds TA close to 25.
set -eu
awk '
  function near(name, got, want, tol) {
    if (got - want > tol * want || want - got > tol * want) {
      printf "%s = %.9g, expected %.9g within %g%%\n", name, got, want, 100 * tol; bad = 1
    }
  }
  NR == 1 { near("TLAMBDA", $1, 0.3, 0.02) }
  NR == 2 { near("TMU", $1, 1.2, 0.03) }
  NR == 3 { near("TA", $1, 25, 0.02) }
  NR == 4 { near("TB", $1, 20, 0.02) }
  END { exit bad }' resu.id2
