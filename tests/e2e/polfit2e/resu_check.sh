#!/usr/bin/env bash
# Shared by the cases fitted to a curve of two known exponentials: run in the
# work directory, it requires resu.id2 to hold four records, TLAMBDA and TA,
# TB within 2% and TMU within 3% of the values given.
#   resu_check.sh TLAMBDA TMU TA TB
set -eu
awk -v lambda="$1" -v mu="$2" -v ta="$3" -v tb="$4" '
  function near(name, got, want, tol) {
    if (got - want > tol * want || want - got > tol * want) {
      printf "%s = %.9g, expected %.9g within %g%%\n", name, got, want, 100 * tol; bad = 1
    }
  }
  NR == 1 { near("TLAMBDA", $1, lambda, 0.02) }
  NR == 2 { near("TMU", $1, mu, 0.03) }
  NR == 3 { near("TA", $1, ta, 0.02) }
  NR == 4 { near("TB", $1, tb, 0.02) }
  END { if (NR != 4) { print "resu.id2 has " NR " records"; bad = 1 }; exit bad }
' resu.id2
