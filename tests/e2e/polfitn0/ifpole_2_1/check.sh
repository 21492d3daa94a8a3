# IFPOLE = (2, 1): Nump = 8, codes 1..7 (four amplitudes, TRHO(1), TRHO(2),
# TXI(1)); TXI(2) is held at its fstappr.idn value. Each iteration announces
# the 13 x 7 coded elements of its design matrix, point by point and within
# a point column by column, right before the "DIAGN" record.
set -e
here=$(dirname "$0")
awk 'NR <= 3 { for (f = 1; f <= NF; f++) w[++n] = $f }
     END {
       bad = 0
       if (w[1] != "Ifpar0" || w[2] != 8) { print "code list record: " w[1] " " w[2]; bad = 1 }
       if (n != 102) { print n - 2 " code list entries"; bad = 1 }
       for (p = 1; p <= 100; p++) {
         want = p <= 7 ? p : 0
         if (w[p + 2] != want) { print "ifpar0(" p ") = " w[p + 2]; bad = 1 }
       }
       exit bad
     }' "$here/expected/stdout"
awk 'function abs(v) { return v < 0 ? -v : v }
     /^  rempl\. de A; I,jp,k / {
       if (!inblock) { blocks++; inblock = 1; k = 0 }
       i = 1 + int(k / 7); jp = 1 + k % 7; k++
       if (NF != 7 || $5 != i || $6 != jp || $7 != jp) { print "record " k " of block " blocks ": " $0; bad = 1 }
       next
     }
     inblock {
       if (k != 13 * 7) { print "block " blocks " has " k " records"; bad = 1 }
       if ($0 != " DIAGN") { print "block " blocks " is followed by: " $0; bad = 1 }
       inblock = 0
     }
     END { if (blocks != 2) { print blocks " blocks"; bad = 1 } exit bad }' "$here/expected/stdout"
awk 'FILENAME == "resu.idn" && FNR == 2 && $2 != 0.7 { print "TXI(2) = " $2; bad = 1 }
     FILENAME == "header.id" && $2 != 8 { print "header Nump " $2; bad = 1 }
     FILENAME == "fpar.idn" { n++ }
     END { if (n != 8) { print n " fit vector entries"; bad = 1 } exit bad }' resu.idn header.id fpar.idn
