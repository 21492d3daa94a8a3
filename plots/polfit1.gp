# One polfit1 run: each point's observed ZOBS against the fitted plane at its
# adjusted abscissae, the weighted residuals of the main equations and the
# CHI2. Set by plot.sh: lib, window (i, ZOBS, SIGZ, TA*X(i) + TB*Y(i) + TC),
# resid (i, residual), chi2, fitpng, residpng, chi2png, label, verdict, TA,
# TB, TC.
load lib."/terminal.gp"

set output fitpng
set title label.": observed Z against the fitted plane at each point's adjusted X(i), Y(i)" noenhanced
set xlabel "TA*X(i) + TB*Y(i) + TC"
set ylabel "ZOBS(i), with its SIGZ(i)"
plot window using 4:2:3 with yerrorbars pointtype 7 pointsize 0.6 linecolor "black" title "points" noenhanced, \
     x with lines linewidth 2 linecolor "red" \
       title sprintf("the plane Z = TA*X + TB*Y + TC: TA = %.4g, TB = %.4g, TC = %.4g", TA, TB, TC) noenhanced

set output residpng
set title label.": residuals (ZOBS - TA*X - TB*Y - TC)/SIGZ of the main equations (residu.id1)" noenhanced
set xlabel "point i"
stats resid using 1 nooutput
set xrange [STATS_min - 0.5 : STATS_max + 0.5]
set ylabel "(ZOBS - plane)/SIGZ"
plot resid using 1:2 with linespoints pointtype 7 pointsize 0.6 linecolor "blue" title "residu.id1" noenhanced, \
     0 with lines linecolor "black" notitle

load lib."/chi2.gp"
