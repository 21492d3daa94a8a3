# The curve is this program's model with pairs at log10 positions -0.2 and
# 1.7 (dampings 0.5 and 0.7), amplitudes 1, 0.650717484, 1.00499345, 0 and
# the constant 0.2, plus a real pole that modes.id lists (rho 1, a 0.3).
# The run starts from the resu.idn of flags_zero (both pairs held at the
# interval midpoints, amplitudes fitted) and must find the pairs.
set -e
here=$(dirname "$0")
cmp -s "$here/in/resu.idn" "$here/../flags_zero/expected/files/resu.idn" ||
  { echo "in/resu.idn is not the one flags_zero writes"; exit 1; }
awk 'function abs(v) { return v < 0 ? -v : v }
     function near(what, got, want, tol) {
       if (abs(got - want) > tol) { print what " = " got ", expected " want; bad = 1 }
     }
     BEGIN { c10 = 2.3025851249694824 }
     FILENAME == "resu.idn" && FNR == 1 { r1 = $1; r2 = $2; next }
     FILENAME == "resu.idn" && FNR == 2 { x1 = $1; x2 = $2; next }
     FILENAME == "resu.idn" && FNR == 3 { for (j = 1; j <= 4; j++) tq[j] = $j; next }
     FILENAME == "fpar.idn" { v = $0; gsub(/[$,]/, "", v); tc = v + 0; next }
     FILENAME == "residu.idn" { for (f = 1; f <= NF; f++) { nr++; if (abs($f) > 1e-7) { print "residual " $f; bad = 1 } } }
     END {
       near("TRHO(1)", r1, -0.2 * c10, 1e-5)
       near("TRHO(2)", r2, 1.7 * c10, 1e-5)
       near("TXI(1)", x1, 0.5, 1e-5)
       near("TXI(2)", x2, 0.7, 1e-5)
       near("TQ(1)", tq[1], 1.0, 1e-5)
       near("TQ(2)", tq[2], 0.650717484, 1e-5)
       near("TQ(3)", tq[3], 1.00499345, 1e-5)
       near("TQ(4)", tq[4], 0.0, 1e-5)
       near("TC", tc, 0.2, 1e-6)
       if (nr != 13) { print nr " residuals"; bad = 1 }
       exit bad
     }' resu.idn fpar.idn residu.idn
# Each of the 7 iterations announces the 13 x 8 elements of its design matrix.
n=$(grep -c '^  rempl. de A; I,jp,k ' "$here/expected/stdout")
[ "$n" -eq $((7 * 13 * 8)) ] || { echo "$n design element records"; exit 1; }
