# The curve before and after polstrip subtracted the modes of modes.id.
# Set by plot.sh: lib, before and after (log10 s, y), fitpng, leftpng, label.
load lib."/terminal.gp"

set logscale x
set format x "10^{%T}"
set output fitpng
set title label.": id.dat and id_upd.dat, the curve with the active modes of modes.id subtracted" noenhanced
set xlabel "abscissa s"
set ylabel "ordinate"
plot before using (10**$1):2 with linespoints pointtype 7 pointsize 0.5 linecolor "gray50" title "id.dat" noenhanced, \
     after using (10**$1):2 with linespoints pointtype 7 pointsize 0.5 linecolor "red" title "id_upd.dat (what is left)" noenhanced

set output leftpng
set title label.": id_upd.dat alone, what the subtracted modes leave of the curve" noenhanced
plot after using (10**$1):2 with linespoints pointtype 7 pointsize 0.5 linecolor "red" title "id_upd.dat" noenhanced
