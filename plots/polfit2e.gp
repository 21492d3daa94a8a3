# Data with the fitted curve of one polfit2e run, and its residuals.
# Set by plot.sh: lib, window (i, x, y of the window listing), resid (x,
# residual), fitpng, residpng, label, the final parameters TA TB TLAMBDA TMU
# and the start values SA SB SLAMBDA SMU.
load lib."/terminal.gp"

twoexp(x, a, b, lambda, mu) = a * exp(-lambda * x) + b * exp(-mu * x)

stats window using 2 nooutput
set xrange [STATS_min : STATS_max]
set samples 500

set output fitpng
set title label.": data in the fit window (scaled by 23.8, known modes subtracted) and the fit" noenhanced
set xlabel "x"
set ylabel "ordinate"
plot window using 2:3 with points pointtype 7 pointsize 0.6 linecolor "black" title "data" noenhanced, \
     twoexp(x, SA, SB, SLAMBDA, SMU) with lines dashtype 3 linecolor "gray50" title "start" noenhanced, \
     twoexp(x, TA, TB, TLAMBDA, TMU) with lines linewidth 2 linecolor "red" \
       title sprintf("fit: lambda = %.4g, mu = %.4g", TLAMBDA, TMU) noenhanced

set output residpng
set title label.": weighted residuals (y - model)/sigma after the last step" noenhanced
set ylabel "residual"
plot resid using 1:2 with linespoints pointtype 7 pointsize 0.6 linecolor "blue" title "residu.id2" noenhanced, \
     0 with lines linecolor "black" notitle
