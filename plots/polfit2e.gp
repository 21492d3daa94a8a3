# Data with the fitted curve of one polfit2e run, its residuals and its CHI2.
# Set by plot.sh: lib, window (i, x, y of the window listing), resid (x,
# residual), chi2, fitpng, residpng, chi2png, label, verdict, logy (1: every
# ordinate is positive, the ordinate is drawn on a logarithmic scale), the
# final parameters TA TB TLAMBDA TMU and the start values SA SB SLAMBDA SMU.
load lib."/terminal.gp"

twoexp(x, a, b, lambda, mu) = a * exp(-lambda * x) + b * exp(-mu * x)

stats window using 2 nooutput
margin = 0.02 * (STATS_max - STATS_min)
set xrange [STATS_min - margin : STATS_max + margin]
set samples 500

set output fitpng
set title label.": data in the fit window (scaled by 23.8, known modes subtracted), the start and the fit" noenhanced
set xlabel "x"
set ylabel "ordinate"
if (logy) { set logscale y; set format y "%g"; set ylabel "ordinate (logarithmic scale)" }
plot window using 2:3 with points pointtype 7 pointsize 0.6 linecolor "black" title "data" noenhanced, \
     twoexp(x, TA, TB, TLAMBDA, TMU) with lines linewidth 2 linecolor "red" \
       title sprintf("fit: lambda = %.4g, mu = %.4g", TLAMBDA, TMU) noenhanced, \
     twoexp(x, SA, SB, SLAMBDA, SMU) with lines dashtype 2 linewidth 1.5 linecolor "#1f77b4" \
       title "start (initial parameters)" noenhanced

unset logscale y
set format y "% h"

set output residpng
set title label.": residuals y - model after the last step (residu.id2; every weight is 1)" noenhanced
set ylabel "y - model"
plot resid using 1:2 with linespoints pointtype 7 pointsize 0.6 linecolor "blue" title "residu.id2" noenhanced, \
     0 with lines linecolor "black" notitle

load lib."/chi2.gp"
