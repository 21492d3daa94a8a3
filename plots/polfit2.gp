# Data with the fitted curve of one polfit2 run, and its residuals.
# Set by plot.sh: lib (this directory), window (i, ln s, y of the window
# listing), resid (s, residual), fitpng, residpng, label, the final
# parameters TA TB TC TRHO TXI and the start values SA SB SC SRHO SXI.
load lib."/terminal.gp"

pair(s, a, b, c, rho, xi) = a / (2 * (cosh(log(s) - rho) + xi)) \
                          + b * exp(rho - log(s)) / (2 * (cosh(log(s) - rho) + xi)) + c

stats window using 2 nooutput
set xrange [exp(STATS_min) : exp(STATS_max)]
set logscale x
set format x "10^{%T}"
set samples 500

set output fitpng
set title label.": data in the fit window (known modes subtracted) and the fitted pair" noenhanced
set xlabel "abscissa s"
set ylabel "ordinate"
set arrow 1 from exp(TRHO), graph 0 to exp(TRHO), graph 1 nohead dashtype 2 linecolor "gray40"
plot window using (exp($2)):3 with points pointtype 7 pointsize 0.6 linecolor "black" title "data" noenhanced, \
     pair(x, SA, SB, SC, SRHO, SXI) with lines dashtype 3 linecolor "gray50" title "start" noenhanced, \
     pair(x, TA, TB, TC, TRHO, TXI) with lines linewidth 2 linecolor "red" \
       title sprintf("fit: exp(TRHO) = %.4g, TXI = %.3g", exp(TRHO), TXI) noenhanced
unset arrow 1

set output residpng
set title label.": weighted residuals (y - model)/sigma after the last step" noenhanced
set ylabel "residual"
plot resid using 1:2 with linespoints pointtype 7 pointsize 0.6 linecolor "blue" title "residu.id2" noenhanced, \
     0 with lines linecolor "black" notitle
