# modes.id holds the pair fitted by a previous run (its resu.id2 after a record
# holding 2): once it is subtracted, the pole terms fitted here must vanish and
# the constant must be the curve's TC = 0.2, each within 0.01.
set -eu
mapfile -t fpar < <(sed 's/^ *\$,\{0,1\}//' fpar.id2)
[ ${#fpar[@]} -eq 3 ] || { echo "fpar.id2 holds ${#fpar[@]} values"; exit 1; }
awk -v ta="${fpar[0]}" -v tb="${fpar[1]}" -v tc="${fpar[2]}" 'function abs(x) { return x < 0 ? -x : x }
BEGIN {
  if (abs(ta) > 0.01 || abs(tb) > 0.01 || abs(tc - 0.2) > 0.01) {
    printf "TA = %s, TB = %s, TC = %s; expected 0, 0, 0.2 within 0.01\n", ta, tb, tc; exit 1
  }
}'
