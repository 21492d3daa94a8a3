# Data with the fitted curve of one polfit2 run, its residuals and its CHI2.
# Set by plot.sh: lib (this directory), window (i, ln s, y of the window
# listing), resid (s, residual), chi2, fitpng, residpng, chi2png, label,
# verdict, the final parameters TA TB TC TRHO TXI and the start values SA SB
# SC SRHO SXI.
load lib."/terminal.gp"

pair(s, a, b, c, rho, xi) = a / (2 * (cosh(log(s) - rho) + xi)) \
                          + b * exp(rho - log(s)) / (2 * (cosh(log(s) - rho) + xi)) + c

IPP = 1
array R[1] = [TRHO]
load lib."/npair.gp"

set output fitpng
set title label.": data in the fit window (known modes subtracted), the start and the fitted pair" noenhanced
plot window using (exp($2)):3 with points pointtype 7 pointsize 0.6 linecolor "black" title "data" noenhanced, \
     pair(x, TA, TB, TC, TRHO, TXI) with lines linewidth 2 linecolor "red" \
       title sprintf("fit: TXI = %.3g", TXI) noenhanced, \
     pair(x, SA, SB, SC, SRHO, SXI) with lines dashtype 2 linewidth 1.5 linecolor "#1f77b4" \
       title "start (initial parameters)" noenhanced, \
     NaN with lines dashtype 2 linecolor "gray40" title positions noenhanced
unset arrow

set output residpng
set autoscale y
set title label.": residuals y - model after the last step (residu.id2; every weight is 1)" noenhanced
set ylabel "y - model"
plot resid using 1:2 with linespoints pointtype 7 pointsize 0.6 linecolor "blue" title "residu.id2" noenhanced, \
     0 with lines linecolor "black" notitle

load lib."/chi2.gp"
