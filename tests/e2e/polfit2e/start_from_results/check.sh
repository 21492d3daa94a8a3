# iappr = 2 starts from the "resu.id2" of the synthetic fit case: the initial
# parameters are its values (TA, TB, TLAMBDA, TMU order), and the first
# CHI2INIT is the chi-square that run ended with.
set -eu
prev=$(dirname "$0")/../fit4_synthetic/expected
awk -v prev="$prev/files/resu.id2" '
  BEGIN {
    getline l < prev; split(l, f); want[3] = f[1]
    getline l < prev; split(l, f); want[4] = f[1]
    getline l < prev; split(l, f); want[1] = f[1]
    getline l < prev; split(l, f); want[2] = f[1]
  }
  /^ Initial parameters/ {
    getline; gsub("D", "E")
    for (j = 1; j <= 4; j++) {
      d = $j - want[j]; if (d < 0) d = -d
      if (d > 5e-5 * (want[j] < 0 ? -want[j] : want[j])) { printf "initial %d: %s, resu.id2 %s\n", j, $j, want[j]; bad = 1 }
    }
    seen = 1
  }
  END { if (!seen) bad = 1; exit bad }' trace.txt
last=$(awk '/^ CHI2, CHI2INIT, CHI2L $/ { getline; v = $1 } END { print v }' "$prev/stdout")
first=$(awk '/^ CHI2, CHI2INIT, CHI2L $/ { getline; print $2; exit }' trace.txt)
{ [ -n "$last" ] && [ "$first" = "$last" ]; } || { echo "CHI2INIT $first, previous CHI2 $last"; exit 1; }
