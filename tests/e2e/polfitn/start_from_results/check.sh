# Started from the converged results of the two_pairs case, the run must
# stay on the pairs of the curve and keep the constant 0.2.
awk 'function abs(v) { return v < 0 ? -v : v }
     NR == 1 { r1 = $1; r2 = $2 } NR == 2 { x1 = $1; x2 = $2 }
     END {
       if (abs(r1) > 1e-5 || abs(r2 - 1.5 * 2.3025851249694824) > 1e-5) { print "TRHO = " r1 ", " r2; exit 1 }
       if (abs(x1 - 0.3) > 1e-5 || abs(x2 - 0.5) > 1e-5) { print "TXI = " x1 ", " x2; exit 1 }
     }' resu.idn || exit 1
tail -n 1 fpar.idn | tr -d '$,' | awk '{ d = $1 - 0.2; if (d < 0) d = -d; if (d > 1e-5) { print "TC = " $1; exit 1 } }'
