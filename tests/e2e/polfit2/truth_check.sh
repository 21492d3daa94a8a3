# Shared by the cases fitted to the synthetic curve made from TA = 1.5, TB = 0.8,
# TC = 0.2, TRHO = 0.3, TXI = 0.25 (plus a ripple of amplitude 0.0002): run in
# the work directory, it requires fpar.id2 and resu.id2 within 0.01 of each.
set -eu
tol=0.01
check() {  # name fitted true
  awk -v n="$1" -v f="$2" -v t="$3" -v tol=$tol 'BEGIN {
    d = f - t; if (d < 0) d = -d
    if (d > tol) { printf "%s = %s, expected %s within %s\n", n, f, t, tol; exit 1 }
  }'
}
# fpar.id2: TA, TB, TC, TRHO, TXI, the value after the dollar sign (and comma)
mapfile -t fpar < <(sed 's/^ *\$,\{0,1\}//' fpar.id2)
[ ${#fpar[@]} -eq 5 ] || { echo "fpar.id2 holds ${#fpar[@]} values"; exit 1; }
check TA "${fpar[0]}" 1.5
check TB "${fpar[1]}" 0.8
check TC "${fpar[2]}" 0.2
check TRHO "${fpar[3]}" 0.3
check TXI "${fpar[4]}" 0.25
# resu.id2: TRHO, TXI, TA, TB, the first field of each record
mapfile -t resu < <(awk '{ print $1 }' resu.id2)
check rho "${resu[0]}" 0.3
check xi "${resu[1]}" 0.25
check "amplitude bosse" "${resu[2]}" 1.5
check "amplitude sigmoide" "${resu[3]}" 0.8
