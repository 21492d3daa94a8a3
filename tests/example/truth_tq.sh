#!/usr/bin/env bash
# The amplitudes TQ that makecurve writes for the true pairs must be those of
# polfitn's own model: polfitn started from the true positions, dampings and
# TQ (IFLAG = 2) with no iteration (NITER = 0) leaves residuals of the size
# of the added noise only (an error in TQ leaves residuals of the size of the
# pairs' amplitudes).
set -u
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$build/examples/makecurve" "$tmp" || { echo "FAIL: makecurve"; exit 1; }
cd "$tmp" || exit 1
awk '$1 == "pole" { printf "1\n1\n%s\n%s\n", $2, $3 }' truth.dat >modes.id
awk '$1 == "pair" { ++n; rho[n] = $2; xi[n] = $3 } $1 == "tq" { tq = $2 " " $3 " " $4 " " $5 }
     END { printf "%s %s    rho\n%s %s    xi\n%s    amplitudes \n", rho[1], rho[2], xi[1], xi[2], tq }' truth.dat >resu.idn
printf '2\n0\n-2.5 2.45\n-2.2 -0.6 1 1\n0.6 2.2 1 1\n2\n' >input.idn
"$build/polfitn/polfitn" >trace || { echo "FAIL: polfitn exited with $?"; exit 1; }
sigma=$(awk '$1 == "noise" { print $2 }' truth.dat)
awk -v sigma="$sigma" '{ for (k = 1; k <= NF; ++k) { v = $k < 0 ? -$k : $k; if (v > big) big = v; ++n } }
  END {
    printf "%d residuals, largest %.5f, noise sigma %.5f\n", n, big, sigma
    if (n != 100) { print "FAIL: expected 100 residuals"; exit 1 }
    if (big > 5 * sigma) { print "FAIL: residuals larger than 5 sigma: TQ is not the model of polfitn"; exit 1 }
    if (big < sigma) { print "FAIL: residuals smaller than the noise: the noise is missing"; exit 1 }
  }' residu.idn || exit 1
echo ok
