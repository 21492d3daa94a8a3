# Data of one polfitn run with the model curves func_0.idn .. func_9.idn (the
# first iterations) and the final model, the residuals and the CHI2.
# Set by plot.sh: lib, window (i, ln s, y of the window listing), resid (s,
# residual), chi2, curves and titles (lists of the same length: prepared
# curve files holding s and the model plus TC, and their titles), prefit (1:
# the first curve is func_0.idn, the amplitude pre-fit), iterations (made by the run),
# IPP, R, XI, TQ (resu.idn), TC, fitpng, residpng, chi2png, label, verdict.
load lib."/terminal.gp"
load lib."/npair.gp"

# polfitn's model: TC + sum of TQ(j)*s^(j-1) / prod 2*s*(cosh(ln s - TRHO(k)) + TXI(k))
# (the product as exp of a sum of logarithms: every factor is positive for a
# damping above -1).
den(x) = exp(sum [k = 1 : IPP] log(2 * exp(x) * (cosh(x - R[k]) + XI[k])))
model(s) = TC + (sum [j = 1 : 2 * IPP] TQ[j] * exp((j - 1) * log(s))) / den(log(s))

# The pre-fit curve, when there is one, is the start; the iterations' curves
# go from pale to dark blue.
n = words(curves)
first = prefit ? 2 : 1
shade(k) = n > first ? int(170 * (n - k) / (n - first)) : 0
final = iterations > 0 ? sprintf("final model (iteration %d of %d)", iterations, iterations) : "final model (no iteration)"
set key samplen 2
set output fitpng
set title label.": data (known modes subtracted), the model after the first iterations (plus the final TC) and the final model" noenhanced
plot window using (exp($2)):3 with points pointtype 7 pointsize 0.6 linecolor "black" title "data" noenhanced, \
     for [k = 1 : prefit] word(curves, k) using 1:2 with lines dashtype 2 linewidth 1.5 linecolor "#1f77b4" \
       title "start: ".word(titles, k) noenhanced, \
     for [k = first : n] word(curves, k) using 1:2 with lines linewidth 1 \
       linecolor rgb (65536 * shade(k) + 256 * shade(k) + 255) title word(titles, k) noenhanced, \
     model(x) with lines linewidth 2 linecolor "red" title final noenhanced, \
     NaN with lines dashtype 2 linecolor "gray40" title positions noenhanced
unset arrow

set output residpng
set autoscale y
set title label.": residuals y - model at the final parameters (residu.idn; every weight is 1)" noenhanced
set ylabel "y - model"
plot resid using 1:2 with linespoints pointtype 7 pointsize 0.6 linecolor "blue" title "residu.idn" noenhanced, \
     0 with lines linecolor "black" notitle

load lib."/chi2.gp"
