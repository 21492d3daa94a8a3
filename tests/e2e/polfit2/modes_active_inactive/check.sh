# The curve also holds the two active modes of modes.id: with those subtracted
# (and the inactive ones skipped) the fit must land within 0.01 of the values
# the curve was made from.
exec bash "$(dirname "$0")/../truth_check.sh"
