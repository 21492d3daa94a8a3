# Writes the points of this case: NDATA points on the plane
# Z = TA*X + TB*Y + TC with TA = 2, TB = -0.5, TC = 0.3, observed with
# Gaussian noise in all three coordinates. X = c6 - c5 and Y = c5, so
# c5 = Y + e5 and c6 = X + Y + e6. A Park-Miller generator keeps the
# numbers the same under every awk.
#   awk -v seed=12345 -f make_points.awk > in/Vertic_horiz_cloud_relat.dat
function uniform() { state = (16807 * state) % 2147483647; return state / 2147483647 }
function gauss(   u1, u2) {
    u1 = uniform(); u2 = uniform()
    return sqrt(-2 * log(u1)) * cos(6.283185307179586 * u2)
}
BEGIN {
    if (seed == "") seed = 12345
    state = seed
    n = 25; ta = 2; tb = -0.5; tc = 0.3
    sz = 0.1; s5 = 0.05; s6 = 0.3
    print n
    for (i = 1; i <= n; i++) {
        x = 1.5 + 3 * uniform()
        y = 1 + 4 * uniform()
        z = ta * x + tb * y + tc
        printf "%.3g %.3g %.3g %.6g %.6g %.6g\n", sz, s5, s6, z + sz * gauss(), y + s5 * gauss(), x + y + s6 * gauss()
    }
}
