# Both ends of the window at 0.5: the start amplitudes are all zero, so the
# position and damping columns vanish and every solve fails (rank 3 of 5).
# Nothing moves: the files hold the start values, the residuals Y - mean(Y),
# and no covariance (the stale one of an earlier run is gone).
set -e
[ ! -s covar.idn ] || { echo "covar.idn is not empty"; exit 1; }
awk 'function abs(v) { return v < 0 ? -v : v }
     FILENAME == "id.dat" && FNR > 1 { n++; y[n] = $2; mean += $2 / 6; next }
     FILENAME == "residu.idn" { for (f = 1; f <= NF; f++) res[++nr] = $f; next }
     FILENAME == "fpar.idn" { v = $0; gsub(/[$,]/, "", v); tc = v + 0 }
     END {
       if (abs(tc - mean) > 6e-6 * abs(mean)) { print "TC = " tc ", mean " mean; bad = 1 }
       if (nr != n) { print nr " residuals"; bad = 1 }
       for (i = 1; i <= n; i++) {
         r = y[i] - mean
         if (abs(res[i] - r) > 6e-5 * abs(r)) { print "residual " i ": " res[i] " against " r; bad = 1 }
       }
       exit bad
     }' id.dat residu.idn fpar.idn
