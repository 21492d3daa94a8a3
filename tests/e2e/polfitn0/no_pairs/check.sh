# No pair: the fit vector is TC alone, the mean of the window points 2..5,
# with the covariance 1/M. A single-value fpar.idn ends with a record holding
# only the five blanks and "$,".
set -e
awk 'function abs(v) { return v < 0 ? -v : v }
     FILENAME == "fpar.idn" { v = $0; gsub(/[$,]/, "", v); if (v ~ /[0-9]/) { n++; tc = v + 0 } else if ($0 != "     $,") { print "fpar record: " $0; bad = 1 } }
     FILENAME == "covar.idn" { rows++; c = $1 }
     END {
       if (n != 1 || abs(tc - 0.5) > 1e-7) { print n " entries, TC = " tc; bad = 1 }
       if (rows != 1 || abs(c - 0.25) > 1e-9) { print rows " covariance rows, " c; bad = 1 }
       exit bad
     }' fpar.idn covar.idn
