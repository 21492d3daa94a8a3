# Without pairs the fit is the constant alone: the mean of the ordinates of
# the window points (log10 abscissae -1 .. 1), and its variance factor 1/M.
tc=$(head -n 1 fpar.idn | tr -d '$' | awk '{ print $1 }')
awk -v tc="$tc" 'NR > 1 && $1 >= -1 && $1 <= 1 { s += $2; n++ }
     END { d = s / n - tc; if (d < 0) d = -d; if (d > 1e-6 || n != 10) { print "TC = " tc ", mean " s / n " of " n; exit 1 } }' id.dat || exit 1
awk 'NR == 1 { d = $1 - 0.1; if (d < 0) d = -d; if (d > 1e-9) { print "covariance " $1; exit 1 } }' covar.idn
