# The fit must recover the plane the points were made from (TA = 2,
# TB = -0.5, TC = 0.3) within three of its own standard errors, and do better
# on the slope TA than an ordinary least-squares fit of ZOBS on XOBS and YOBS,
# which ignores the abscissa errors and so flattens the slope. Independently
# of the program's own iteration, (TA, TB, TC) must minimise the chi-square
# left once every point's abscissae are adjusted optimally:
#   S = sum of (ZOBS - TA*XOBS - TB*YOBS - TC)**2 / (SIGZ**2 + TA**2*SIGX**2 + TB**2*SIGY**2)
#       + (TC/SIGTC)**2
# so S must grow when any of the three moves by a twentieth of its standard error.
set -eu
awk -v ta0=2 -v tb0=-0.5 -v tc0=0.3 '
function abs(v) { return v < 0 ? -v : v }
function det3(a11, a12, a13, a21, a22, a23, a31, a32, a33) {
    return a11 * (a22 * a33 - a23 * a32) - a12 * (a21 * a33 - a23 * a31) + a13 * (a21 * a32 - a22 * a31)
}
function S(a, b, cc,   i, sz, sx, sy, z, x, y, r, t) {
    t = (cc / sigtc) ^ 2
    for (i = 0; i < ndata; i++) {
        sz = v[6 * i]; sy = v[6 * i + 1]; sx = sqrt(v[6 * i + 2] ^ 2 + sy ^ 2)
        z = v[6 * i + 3]; y = v[6 * i + 4]; x = v[6 * i + 5] - y
        r = z - a * x - b * y - cc
        t += r * r / (sz * sz + a * a * sx * sx + b * b * sy * sy)
    }
    return t
}
function check(name, fit, truth, se, semax) {
    printf "%s: fitted %.6f, true %.6f, standard error %.6f\n", name, fit, truth, se
    if (!(se > 0 && se < semax)) { printf "  standard error of %s outside (0, %g)\n", name, semax; bad = 1 }
    if (abs(fit - truth) > 3 * se) { printf "  %s is more than three standard errors from the truth\n", name; bad = 1 }
}
FILENAME == "input.id1" { if (FNR == 3) sigtc = $1 + 0; next }
FILENAME == "Vertic_horiz_cloud_relat.dat" {
    if (FNR == 1) { ndata = $1; next }
    for (f = 1; f <= NF; f++) v[nv++] = $f
    next
}
FILENAME == "resu.id1" { if (FNR == 1) ta = $1; else tb = $1; next }
FILENAME == "fpar.id1" { if (FNR == 3) tc = substr($0, 8) + 0; next }
FILENAME == "covar.id1" { if (FNR <= 3) c[FNR] = $FNR; next }
END {
    # Weighted OLS of ZOBS on XOBS, YOBS and a constant (weights 1/SIGZ**2).
    for (i = 0; i < ndata; i++) {
        sz = v[6 * i]; z = v[6 * i + 3]; y = v[6 * i + 4]; x = v[6 * i + 5] - y; w = 1 / (sz * sz)
        sxx += w * x * x; sxy += w * x * y; sx += w * x; syy += w * y * y; sy += w * y; s1 += w
        szx += w * z * x; szy += w * z * y; sz1 += w * z
    }
    d = det3(sxx, sxy, sx, sxy, syy, sy, sx, sy, s1)
    ta_ols = det3(szx, sxy, sx, szy, syy, sy, sz1, sy, s1) / d
    tb_ols = det3(sxx, szx, sx, sxy, szy, sy, sx, sz1, s1) / d
    tc_ols = det3(sxx, sxy, szx, sxy, syy, szy, sx, sy, sz1) / d
    check("TA", ta, ta0, sqrt(c[1]), 0.25)
    check("TB", tb, tb0, sqrt(c[2]), 0.25)
    check("TC", tc, tc0, sqrt(c[3]), 1.0)
    printf "OLS ignoring the abscissa errors: TA %.6f, TB %.6f, TC %.6f\n", ta_ols, tb_ols, tc_ols
    if (!(ta_ols < ta)) { print "  the OLS slope TA is not flatter than the fitted one"; bad = 1 }
    if (!(abs(ta - ta0) < abs(ta_ols - ta0))) { print "  the fit is no closer to the true TA than OLS"; bad = 1 }
    s0 = S(ta, tb, tc)
    printf "effective-variance chi-square at the fit: %.9f\n", s0
    for (k = -1; k <= 1; k += 2) {
        h = k / 20
        if (!(S(ta + h * sqrt(c[1]), tb, tc) > s0 && S(ta, tb + h * sqrt(c[2]), tc) > s0 && S(ta, tb, tc + h * sqrt(c[3])) > s0)) {
            print "  the fit is not at the minimum of the effective-variance chi-square"; bad = 1
        }
    }
    exit bad
}' input.id1 Vertic_horiz_cloud_relat.dat resu.id1 fpar.id1 covar.id1
