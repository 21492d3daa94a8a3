# The first step would take X(4) (parameter 7) far below 0: it is shortened so
# that X(4) lands on 0, and no X(i) is negative. Once there, with the fit still
# pulling X(4) down, every later step is shortened to nothing.
set -eu
awk '
NR >= 4 && NR <= 7 { x = substr($0, 8) + 0; if (x < 0) { print "X(" NR - 3 ") = " x " is negative"; bad = 1 } }
NR == 7 { if (x != 0) { print "X(4) = " x ", not 0"; bad = 1 } }
END { exit bad }' fpar.id1
