# The curve holds one pair at log10 position 0.5 with damping 0.25 and the
# constant -0.1, plus the active mode of modes.id; once the mode is
# subtracted the fit must find the pair and the constant.
awk 'function abs(v) { return v < 0 ? -v : v }
     NR == 1 { r = $1 } NR == 2 { x = $1 }
     END {
       if (abs(r - 0.5 * 2.3025851249694824) > 1e-5) { print "TRHO(1) = " r; exit 1 }
       if (abs(x - 0.25) > 1e-5) { print "TXI(1) = " x; exit 1 }
     }' resu.idn || exit 1
tail -n 1 fpar.idn | tr -d '$,' | awk '{ d = $1 + 0.1; if (d < 0) d = -d; if (d > 1e-5) { print "TC = " $1; exit 1 } }'
