# N = 1 from all-zero parameters: both rates are 0, so the model is the
# constant TA + TB = TA, and one iteration fits TA to the mean of the window
# ordinates (points 2..28, scaled by 23.8).
set -eu
mean=$(awk 'NR > 2 && NR <= 29 { s += $2 * 23.8; n++ } END { printf "%.12g", s / n }' cpl.dat)
awk -v mean="$mean" '
  NR == 3 { d = $1 - mean; if (d < 0) d = -d; if (d > 1e-9 * mean) { printf "TA %s, mean %s\n", $1, mean; exit 1 } }
  (NR == 1 || NR == 2 || NR == 4) && $1 != 0 { printf "record %d: %s\n", NR, $0; exit 1 }' resu.id2
# "fpar.id2" for one parameter: the value, then a record of five blanks and "$,".
[ "$(sed -n 2p fpar.id2)" = '     $,' ] && [ "$(wc -l < fpar.id2)" -eq 2 ]
