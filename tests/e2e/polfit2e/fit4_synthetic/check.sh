# The curve is 20*exp(-0.3x) + 20*exp(-1.2x) (after the factor 23.8) with a
# small deterministic perturbation; the fit must land close to that truth.
set -eu
bash "$(dirname "$0")/../resu_check.sh" 0.3 1.2 20 20
# The residuals left are of the size of the perturbation (amplitude 0.0476).
awk '{ for (k = 1; k <= NF; k++) { s += $k * $k; n++ } }
     END { rms = sqrt(s / n); if (n != 27 || rms > 0.04) { printf "n = %d, rms = %g\n", n, rms; exit 1 } }' residu.id2
