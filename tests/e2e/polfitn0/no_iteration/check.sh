# NITER = 0 on a curve falling from 3 to 1 across the window (points 3..7):
# the start values are TQ = (2, 0), TRHO = 0 (the middle of -0.5..0.5),
# TXI = 1 and TC the mean of Y - 2/P over the window; the fit vector holds
# them, residu.idn the residuals at them, and the covariance of an earlier
# run is gone (no iteration: no covariance).
set -e
[ ! -s covar.idn ] || { echo "covar.idn is not empty"; exit 1; }
awk 'function abs(v) { return v < 0 ? -v : v }
     function cosh(u) { return (exp(u) + exp(-u)) / 2 }
     BEGIN { c10 = 2.3025851249694824 }
     FILENAME == "id.dat" && FNR > 1 && FNR - 1 >= 3 && FNR - 1 <= 7 {
       n++; x = $1 * c10; left[n] = $2 - 2 / (2 * exp(x) * (cosh(x) + 1)); tc += left[n] / 5; next
     }
     FILENAME == "fpar.idn" { v = $0; gsub(/[$,]/, "", v); fp[++nf] = v + 0; next }
     FILENAME == "residu.idn" { for (f = 1; f <= NF; f++) res[++nr] = $f; next }
     FILENAME == "resu.idn" && FNR == 3 { tq1 = $1; tq2 = $2 }
     END {
       bad = 0
       split("2 0 0 1", want, " ")
       if (nf != 5) { print nf " fit vector entries"; bad = 1 }
       for (p = 1; p <= 4; p++) if (fp[p] != want[p]) { print "FPAR(" p ") = " fp[p]; bad = 1 }
       if (abs(fp[5] - tc) > 6e-6 * abs(tc)) { print "TC = " fp[5] ", mean " tc; bad = 1 }
       if (tq1 != 2 || tq2 != 0) { print "amplitudes " tq1 ", " tq2; bad = 1 }
       if (nr != 5) { print nr " residuals"; bad = 1 }
       for (i = 1; i <= 5; i++) {
         r = left[i] - tc
         if (abs(res[i] - r) > 6e-5 * abs(r)) { print "residual " i ": " res[i] " against " r; bad = 1 }
       }
       exit bad
     }' id.dat fpar.idn residu.idn resu.idn
