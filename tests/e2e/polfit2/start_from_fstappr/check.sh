# The fit must land within 0.01 of the values the curve was made from.
exec bash "$(dirname "$0")/../truth_check.sh"
