# The CHI2 panel of a fitting run: CHI2 after each iteration, the start value
# at iteration 0, from the run's summary, on a logarithmic scale (linear when
# a value is not positive). Loaded at the end of each program's script, with
# chi2 (iteration, CHI2), chi2png, label and verdict set by plot.sh.
reset
load lib."/terminal.gp"
stats chi2 using 1 nooutput
n = STATS_records
xmin = STATS_min
xmax = STATS_max
stats chi2 using 2 nooutput
ymin = STATS_min
ymax = STATS_max
stats chi2 every ::0::0 using 2 nooutput
first = STATS_min
stats chi2 every ::(n - 1)::(n - 1) using 2 nooutput
last = STATS_min

# Over many decades the ticks are powers of ten; within less than two the
# values themselves are labelled, on a range a little wider than theirs (a
# stall whose CHI2 hardly moves is not drawn as a flat line at a decade's
# edge).
if (ymin > 0) {
  set logscale y
  if (ymax / ymin >= 100) {
    set format y "10^{%T}"
  } else {
    # (the ticks of a logarithmic axis within a decade: a constant factor apart)
    margin = ymax > ymin ? (ymax / ymin) ** 0.08 : 1.01
    lo = ymin / margin
    hi = ymax * margin
    set yrange [lo : hi]
    set ytics lo, (hi / lo) ** (1 / 8.0), hi
    set format y "%.4g"
  }
}
set output chi2png
set title label.": CHI2 after each iteration (0: the start), from the summary; the verdict: ".verdict noenhanced
set xlabel "iteration"
set ylabel "CHI2"
set xrange [xmin - 0.5 : xmax + 0.5]
set xtics 1
if (xmax > 20) { set xtics autofreq }
plot chi2 using 1:2 with linespoints pointtype 7 pointsize 0.8 linewidth 1.5 linecolor "dark-green" \
       title sprintf("CHI2: %.4e at the start, %.4e after the last iteration", first, last) noenhanced
