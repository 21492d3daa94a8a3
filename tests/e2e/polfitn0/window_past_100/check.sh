# The window is points 101..115 of a 120-point curve made from the model with
# one pair at log10 position 2.35, damping 0.6, amplitudes 0.8 and 0, and the
# constant 0.1. The run starts from the interval (amplitude: the drop across
# the window) and must find the pair.
set -e
awk 'function abs(v) { return v < 0 ? -v : v }
     function near(what, got, want, tol) {
       if (abs(got - want) > tol) { print what " = " got ", expected " want; bad = 1 }
     }
     BEGIN { c10 = 2.3025851249694824 }
     FILENAME == "resu.idn" && FNR == 1 { rho = $1 }
     FILENAME == "resu.idn" && FNR == 2 { xi = $1 }
     FILENAME == "resu.idn" && FNR == 3 { tq1 = $1; tq2 = $2 }
     FILENAME == "fpar.idn" { v = $0; gsub(/[$,]/, "", v); tc = v + 0 }
     FILENAME == "residu.idn" { for (f = 1; f <= NF; f++) { nr++; if (abs($f) > 1e-7) { print "residual " $f; bad = 1 } } }
     FILENAME == "header.id" && $1 != 120 { print "header npts " $1; bad = 1 }
     END {
       near("TRHO(1)", rho, 2.35 * c10, 1e-5)
       near("TXI(1)", xi, 0.6, 1e-5)
       near("TQ(1)", tq1, 0.8, 1e-5)
       near("TQ(2)", tq2, 0, 1e-6)
       near("TC", tc, 0.1, 1e-6)
       if (nr != 15) { print nr " residuals for the 15 window points"; bad = 1 }
       exit bad
     }' resu.idn fpar.idn residu.idn header.id
