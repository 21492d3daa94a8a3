# Both pairs held at their interval midpoints with TXI = 1: the model is
# linear in the amplitudes and TC, so one iteration is the least-squares
# solution. On the curve minus the active real pole of modes.id, with the
# amplitudes of resu.idn (nine digits): TC must be the mean of what the
# amplitudes leave (fpar.idn holds it to six digits), the residuals must be
# those of residu.idn (five digits), and they must be orthogonal to every
# basis function exp((j-1)x)/P.
set -e
awk 'function abs(v) { return v < 0 ? -v : v }
     function cosh(u) { return (exp(u) + exp(-u)) / 2 }
     BEGIN { c10 = 2.3025851249694824 }
     FILENAME == "resu.idn" && FNR == 1 { r1 = $1; r2 = $2; next }
     FILENAME == "resu.idn" && FNR == 2 { x1 = $1; x2 = $2; next }
     FILENAME == "resu.idn" && FNR == 3 { for (j = 1; j <= 4; j++) tq[j] = $j; next }
     FILENAME == "fpar.idn" { v = $0; gsub(/[$,]/, "", v); tc = v + 0; next }
     FILENAME == "residu.idn" { for (f = 1; f <= NF; f++) res[++nr] = $f; next }
     FILENAME == "id.dat" && FNR > 1 { n++; x[n] = $1 * c10; y[n] = $2 - 0.3 / (exp(x[n] - 1.0) + 1) }
     END {
       bad = 0
       if (abs(r1 - 0) > 1e-9 || abs(r2 - 1.5 * c10) > 1e-6) { print "positions moved: " r1 ", " r2; bad = 1 }
       if (x1 != 1 || x2 != 1) { print "dampings moved: " x1 ", " x2; bad = 1 }
       if (nr != n) { print nr " residuals for " n " points"; bad = 1 }
       mean = 0
       for (i = 1; i <= n; i++) {
         p = 1
         p = (cosh(x[i] - r1) + x1) * (2 * exp(x[i] - r1) * p)
         p = (cosh(x[i] - r2) + x2) * (2 * exp(x[i] - r2) * p)
         q = 0
         for (j = 1; j <= 4; j++) { phi[i, j] = exp((j - 1) * x[i]) / p; q += tq[j] * phi[i, j] }
         left[i] = y[i] - q
         mean += left[i] / n
       }
       if (abs(tc - mean) > 1e-6) { print "TC = " tc ", mean " mean; bad = 1 }
       for (i = 1; i <= n; i++) {
         r[i] = left[i] - mean
         if (abs(res[i] - r[i]) > 6e-5 * abs(r[i])) { print "residual " i ": " res[i] " against " r[i]; bad = 1 }
         rr += r[i] * r[i]
       }
       for (j = 1; j <= 4; j++) {
         dot = 0; pp = 0
         for (i = 1; i <= n; i++) { dot += r[i] * phi[i, j]; pp += phi[i, j] * phi[i, j] }
         c = dot / sqrt(rr * pp)
         if (abs(c) > 1e-6) { print "residuals not orthogonal to basis function " j ": cosine " c; bad = 1 }
       }
       exit bad
     }' resu.idn fpar.idn residu.idn id.dat
