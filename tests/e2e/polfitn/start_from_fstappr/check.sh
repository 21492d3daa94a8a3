# Started from fstappr.idn (natural-log positions 0.2 and 3.2), the fit must
# reach the pairs the curve was made from: positions 0 and 1.5*ln10,
# dampings 0.3 and 0.5.
awk 'function abs(v) { return v < 0 ? -v : v }
     NR == 1 { r1 = $1; r2 = $2 } NR == 2 { x1 = $1; x2 = $2 }
     END {
       if (abs(r1) > 1e-5 || abs(r2 - 1.5 * 2.3025851249694824) > 1e-5) { print "TRHO = " r1 ", " r2; exit 1 }
       if (abs(x1 - 0.3) > 1e-5 || abs(x2 - 0.5) > 1e-5) { print "TXI = " x1 ", " x2; exit 1 }
     }' resu.idn
