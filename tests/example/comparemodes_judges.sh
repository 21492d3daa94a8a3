#!/usr/bin/env bash
# comparemodes must pass identified values near the truth and fail, naming the
# fault, when one is beyond its tolerance: exp(rho) 2 %, xi 10 %, amplitudes
# 10 % of the pair's larger true amplitude. The identified values are made
# from the true ones of makecurve's truth.dat with known errors.
set -u
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$build/examples/makecurve" "$tmp" || { echo "FAIL: makecurve"; exit 1; }
cd "$tmp" || exit 1

# modes_from_truth ENTRY...: a mode list holding the real pole and, for each
# ENTRY "mult:pair:pos:xi:da" (pair 1 or 2, pos and xi relative errors, da an
# error added to a), the true pair changed accordingly.
modes_from_truth() {
  awk -v entries="$*" '
    $1 == "pole" { pole_rho = $2; pole_a = $3 }
    $1 == "pair" { ++n; rho[n] = $2; xi[n] = $3; a[n] = $4; b[n] = $5 }
    END {
      k = split(entries, s, " ")
      print k + 1
      print 1; print pole_rho; print pole_a
      for (i = 1; i <= k; ++i) {
        split(s[i], f, ":")
        p = f[2]
        print f[1]
        printf "%.9g\n%.9g\n%.9g\n%.9g\n", rho[p] + log(1 + f[3]), xi[p] * (1 + f[4]), a[p] + f[5], b[p]
      }
    }' truth.dat
}
# resu_from_truth POS1: polfitn results holding the true positions (pair 1
# moved by the relative error POS1), dampings and amplitudes TQ.
resu_from_truth() {
  awk -v e="$1" '
    $1 == "pair" { ++n; rho[n] = $2; xi[n] = $3 }
    $1 == "tq" { tq = $2 " " $3 " " $4 " " $5 }
    END {
      printf " %.9g %.9g    rho\n %.9g %.9g    xi\n %s    amplitudes \n", rho[1] + log(1 + e), rho[2], xi[1], xi[2], tq
    }' truth.dat >resu.idn
  printf '     $ 0.100000E+01\n     $, 0.200000E+00\n' >fpar.idn
}

failures=0
# name | mode list entries | polfitn position error of pair 1 ("-": no polfitn) | status | text the output must hold
while IFS="|" read -r name entries pfn want text; do
  [ -z "$name" ] && continue
  read -r -a listed <<<"$entries"
  modes_from_truth "${listed[@]}" >modes.id
  args=(truth.dat modes.id)
  if [ "$pfn" != - ]; then
    resu_from_truth "$pfn"
    args+=(resu.idn fpar.idn)
  fi
  "$build/examples/comparemodes" "${args[@]}" >out 2>err
  got=$?
  if [ "$got" != "$want" ] || ! grep -qF -- "$text" out err; then
    echo "FAIL: $name: status $got (expected $want), output:"; cat out err; failures=$((failures + 1))
  fi
done <<'CASES'
exact|2:1:0:0:0 2:2:0:0:0|-|0|every identified pair is within
position 1.9 % off|2:1:0.019:0:0 2:2:-0.019:0:0|-|0|+1.90 %
position 2.1 % off|2:1:0:0:0 2:2:0.021:0:0|-|1|pair 2 (polfit2): exp(rho) is +2.10 % from the truth
position -2.1 % off|2:1:-0.021:0:0 2:2:0:0:0|-|1|pair 1 (polfit2): exp(rho) is -2.10 %
damping 9.9 % off|2:1:0:-0.099:0 2:2:0:0.099:0|-|0|-9.90 %
damping 10.1 % off|2:1:0:0:0 2:2:0:0.101:0|-|1|pair 2 (polfit2): xi is +10.10 %
amplitude off by 0.09 of 1|2:1:0:0:0.09 2:2:0:0:0|-|0|every identified pair is within
amplitude off by 0.11 of 1|2:1:0:0:0.11 2:2:0:0:0|-|1|pair 1 (polfit2): an amplitude is further
pair 2 not identified|2:1:0:0:0|-|1|pair 2: 0 active entries of the mode list match it
pair 1 twice|2:1:0:0:0 2:1:0.001:0:0 2:2:0:0:0|-|1|pair 1: 2 active entries
inactive entries are not judged|-2:1:0.5:0.5:0 2:1:0:0:0 -2:2:-0.3:0:0 2:2:0:0:0|-|0|polfit2 (inactive)
polfitn from the true TQ|2:1:0:0:0 2:2:0:0:0|0|0|polfitn                0.0316228   +0.00 %   0.20000   +0.00 %    1.00000    0.50000
polfitn position 3 % off|2:1:0:0:0 2:2:0:0:0|0.03|1|pair 1 (polfitn): exp(rho) is +3.00 %
CASES
[ $failures -eq 0 ] && echo "ok" || exit 1
