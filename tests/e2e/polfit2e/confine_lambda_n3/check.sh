# N = 3 from TLAMBDA = 3: the first solved step would carry TLAMBDA below
# zero and is shortened so that TLAMBDA keeps one tenth of its value. TMU is
# not fitted and keeps its first approximation.
set -eu
awk '
  /^ DFPAR$/ && !done { getline; gsub("D", "E"); df3 = $3 }
  /^ FPAR $/ && !done { getline; gsub("D", "E"); fp3 = $3; done = 1 }
  END {
    if (!done) { print "no step"; exit 1 }
    if (df3 + 2.7 > 2.7e-4 || df3 + 2.7 < -2.7e-4) { printf "DFPAR(3) %g\n", df3; exit 1 }
    if (fp3 - 0.3 > 3e-5 || fp3 - 0.3 < -3e-5) { printf "TLAMBDA %g\n", fp3; exit 1 }
  }' trace.txt
awk 'NR == 2 && $1 != 0.05 { printf "TMU %s\n", $1; exit 1 }' resu.id2
