# Start TLAMBDA = 1, TMU = 2. The first solved step would carry both rates
# below zero; the TMU factor is the shorter one, so the confined step ends
# with TMU at one tenth of its start value (DFPAR(4) = -0.9 * 2) while
# TLAMBDA stays above one tenth of its own. Each cut then takes the
# parameters back by two thirds of the step and leaves a third of it.
set -eu
awk '
  function rec() { getline; gsub("D", "E"); return $0 }
  function near(what, got, want) {
    d = got - want; if (d < 0) d = -d
    s = want < 0 ? -want : want
    if (d > 2e-4 * s) { printf "%s: %.6g, expected %.6g\n", what, got, want; bad = 1 }
  }
  /^ DFPAR$/ { split(rec(), df); ndf++ }
  /^ FPAR $/ {
    split(rec(), fp); nfp++
    if (nfp == 1) {
      near("first DFPAR(4)", df[4], -1.8)
      near("first TMU", fp[4], 0.2)
      if (!(fp[3] > 0.1)) { printf "first TLAMBDA %g is not above 0.1\n", fp[3]; bad = 1 }
    }
    if (cut) {
      for (j = 1; j <= 4; j++) {
        near("cut DFPAR(" j ")", df[j], pdf[j] / 3)
        near("cut FPAR(" j ")", fp[j], pfp[j] - 2 * pdf[j] / 3)
      }
      ncut++
    }
    cut = 0
    for (j = 1; j <= 4; j++) { pdf[j] = df[j]; pfp[j] = fp[j] }
  }
  /^ CUTSTEP$/ { cut = 1 }
  END {
    if (nfp < 1 || ncut < 1) { print "no confined step or no cut"; bad = 1 }
    exit bad
  }' trace.txt
