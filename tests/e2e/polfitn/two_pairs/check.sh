# The curve was made from the model with pairs at log10 positions 0 and 1.5
# (natural 0 and 1.5*ln10), dampings 0.3 and 0.5, and the constant 0.2.
# The fit must find them, and the last curve plus TC must give the data back.
set -e
awk 'function abs(v) { return v < 0 ? -v : v }
     NR == 1 { r1 = $1; r2 = $2 }
     NR == 2 { x1 = $1; x2 = $2 }
     END {
       c10 = 2.3025851249694824
       bad = 0
       if (abs(r1 - 0) > 1e-5)           { print "TRHO(1) = " r1; bad = 1 }
       if (abs(r2 - 1.5 * c10) > 1e-5)   { print "TRHO(2) = " r2; bad = 1 }
       if (abs(x1 - 0.3) > 1e-5)         { print "TXI(1) = " x1; bad = 1 }
       if (abs(x2 - 0.5) > 1e-5)         { print "TXI(2) = " x2; bad = 1 }
       exit bad
     }' resu.idn
tc=$(tail -n 1 fpar.idn | tr -d '$,' | awk '{ print $1 }')
awk -v tc="$tc" 'function abs(v) { return v < 0 ? -v : v }
     BEGIN { if (abs(tc - 0.2) > 1e-5) { print "TC = " tc; exit 1 } }'
# Every residual is below 1e-6, and there are as many as window points.
awk 'function abs(v) { return v < 0 ? -v : v }
     { for (i = 1; i <= NF; i++) { n++; if (abs($i) > 1e-6) { print "residual " $i; bad = 1 } } }
     END { if (n != 21) { print n " residuals"; bad = 1 } exit bad }' residu.idn
# func_8.idn (model without TC after the last iteration) + TC against id.dat.
awk -v tc="$tc" 'function abs(v) { return v < 0 ? -v : v }
     FNR == 1 { next }
     FILENAME == "id.dat" { y[FNR] = $2; x[FNR] = $1; next }
     { if (abs($1 - x[FNR]) > 1e-7 || abs($2 + tc - y[FNR]) > 1e-5) { print "curve point " FNR - 1 ": " $0; bad = 1 } }
     END { exit bad }' id.dat func_8.idn
