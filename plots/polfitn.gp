# Data of one polfitn run with the model curves func_0.idn .. func_9.idn (the
# iterations converging), and the residuals.
# Set by plot.sh: lib, window (i, ln s, y of the window listing), resid (s,
# residual), curves and titles (lists of the same length: prepared curve
# files holding s and the model plus TC, and their titles), fitpng,
# residpng, label, TC.
load lib."/terminal.gp"

stats window using 2 nooutput
set xrange [exp(STATS_min) : exp(STATS_max)]
set logscale x
set format x "10^{%T}"

n = words(curves)
shade(k) = n > 1 ? int(220 * (n - k) / (n - 1.0)) : 0
set output fitpng
set title label.": data (known modes subtracted) and the model after each iteration (plus the final TC)" noenhanced
set xlabel "abscissa s"
set ylabel "ordinate"
plot window using (exp($2)):3 with points pointtype 7 pointsize 0.6 linecolor "black" title "data" noenhanced, \
     for [k = 1 : n] word(curves, k) using 1:2 with lines \
       linewidth (k == n ? 2 : 1) linecolor rgb (k == n ? 0xdd0000 : 65536 * shade(k) + 256 * shade(k) + 255) \
       title word(titles, k) noenhanced

set output residpng
set title label.": residuals (y - model)/sigma at the final parameters" noenhanced
set ylabel "residual"
plot resid using 1:2 with linespoints pointtype 7 pointsize 0.6 linecolor "blue" title "residu.idn" noenhanced, \
     0 with lines linecolor "black" notitle
