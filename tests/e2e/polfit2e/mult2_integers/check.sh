# The curve holds 25*exp(-0.3x) + 20*exp(-1.2x). The pair entry of "modes.id"
# is skipped whole, values that look like multiplicities (1, -1) included;
# the active exponential after it, of amplitude 5.0, is subtracted with
# TLAMBDA = 0.3 from "fstappr.id2"; the last entry is inactive. The fit must
# therefore find TA close to 20, not 25 (nor 25 - 100, had the inactive entry
# been taken).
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
  END { exit bad }' resu.id2
