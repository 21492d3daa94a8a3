# Prints "i x y", one point a line, from the window listing at the head of a
# program's trace: records of the format (2(I4,2E13.5)), one or two points
# each. Only the first run of such records is taken; exponents written with
# D are turned into E.
function efield(s) { return s ~ /^-?[0-9]*\.[0-9]+[EeDd][-+]?[0-9]+$/ }
function listing(   k) {
  if (NF != 3 && NF != 6) return 0
  for (k = 1; k <= NF; k += 3)
    if ($k !~ /^[0-9]+$/ || !efield($(k + 1)) || !efield($(k + 2))) return 0
  return 1
}
{
  if (listing()) {
    inside = 1
    gsub(/[Dd]/, "E")
    for (k = 1; k <= NF; k += 3) print $k, $(k + 1), $(k + 2)
  } else if (inside) {
    exit
  }
}
