# PNG output: the cairo terminal where the build of gnuplot has it.
if (strstrt(GPVAL_TERMINALS, "pngcairo") > 0) {
  set terminal pngcairo size 1000,700 font ",10"
} else {
  set terminal png size 1000,700
}
set grid
set key tmargin center horizontal
