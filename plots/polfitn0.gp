# Data of one polfitn0 run with the start and the final model, the residuals
# and the CHI2. Set by plot.sh: lib, window (i, ln s, y of the window
# listing), resid (s, residual), chi2, iterations (made by the run), IPP, R, XI, TQ (resu.idn), TC,
# the start values SC, SQ, SR, SXI (the trace's initial parameters),
# fitpng, residpng, chi2png, label, verdict.
load lib."/terminal.gp"
load lib."/npair.gp"

# polfitn0's model: TC + Q/P, Q = sum of TQ(j)*s^(j-1),
# P = prod 2*exp(ln s - TRHO(k))*(cosh(ln s - TRHO(k)) + TXI(k)).
# (gnuplot passes no array to a function: one pair of functions for each set;
# the products are formed as exp of a sum of logarithms, every factor is
# positive for a damping above -1)
p(x) = exp(sum [k = 1 : IPP] log(2 * exp(x - R[k]) * (cosh(x - R[k]) + XI[k])))
q(x) = sum [j = 1 : 2 * IPP] TQ[j] * exp((j - 1) * x)
sp(x) = exp(sum [k = 1 : IPP] log(2 * exp(x - SR[k]) * (cosh(x - SR[k]) + SXI[k])))
sq(x) = sum [j = 1 : 2 * IPP] SQ[j] * exp((j - 1) * x)
model(s) = TC + q(log(s)) / p(log(s))
start(s) = SC + sq(log(s)) / sp(log(s))

final = iterations > 0 ? sprintf("fit, after iteration %d of %d (resu.idn)", iterations, iterations) \
                  : "fit: the start values (no iteration)"
set output fitpng
set title label.": data in the fit window (known modes subtracted), the start and the fit" noenhanced
plot window using (exp($2)):3 with points pointtype 7 pointsize 0.6 linecolor "black" title "data" noenhanced, \
     model(x) with lines linewidth 2 linecolor "red" title final noenhanced, \
     start(x) with lines dashtype 2 linewidth 1.5 linecolor "#1f77b4" title "start (initial parameters)" noenhanced, \
     NaN with lines dashtype 2 linecolor "gray40" title positions noenhanced
unset arrow

set output residpng
set autoscale y
set title label.": residuals y - model at the final parameters (residu.idn; every weight is 1)" noenhanced
set ylabel "y - model"
plot resid using 1:2 with linespoints pointtype 7 pointsize 0.6 linecolor "blue" title "residu.idn" noenhanced, \
     0 with lines linecolor "black" notitle

load lib."/chi2.gp"
