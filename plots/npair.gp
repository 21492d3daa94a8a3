# What the pair models' scripts share: the window's abscissa on a
# logarithmic scale (a little wider than the data, so that no point sits on
# the frame), the data's range of ordinates, the dashed lines at the pair
# positions and their legend text.
# Set by plot.sh or the script: IPP and the array R (TRHO).
stats window using 2 nooutput
margin = 0.02 * (STATS_max - STATS_min)
set xrange [exp(STATS_min - margin) : exp(STATS_max + margin)]
# The ordinate's range is the data's (a little wider): a model far from
# them, as a poor start can be, is clipped rather than flattening the data.
stats window using 3 nooutput
ymargin = 0.08 * (STATS_max > STATS_min ? STATS_max - STATS_min : (abs(STATS_max) > 0 ? abs(STATS_max) : 1))
set yrange [STATS_min - ymargin : STATS_max + ymargin]
set logscale x
set format x "10^{%T}"
set samples 500
set xlabel "abscissa s"
set ylabel "ordinate"
do for [k = 1 : IPP] {
  set arrow k from exp(R[k]), graph 0 to exp(R[k]), graph 1 nohead dashtype 2 linecolor "gray40"
}
positions = IPP == 1 ? sprintf("exp(TRHO) = %.4g: pair position", exp(R[1])) : "exp(TRHO(k)): pair positions"
