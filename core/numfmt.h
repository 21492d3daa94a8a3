// Digits of single values: the fields of formatted writing and the items of
// the two list-directed styles. Negative zero is written exactly like zero.
#pragma once

#include <string>

namespace pf {

// Iw: right-justified decimal digits; w asterisks when they do not fit.
std::string field_i(long long v, int w);

// Ew.d / Dw.d: [blanks][-][0].d1..dd{letter}{sign}dd, or {sign}ddd with a
// three-digit exponent; the "0" only when the field has room for it;
// w asterisks when too narrow.
std::string field_e(double x, int w, int d, char letter);

// Fw.d: fixed point, d decimals, "0" before the point when there is room;
// a negative value that rounds to zero has no "-"; w asterisks when too narrow.
std::string field_f(double x, int w, int d);

// Nine-digit list style real without its two leading characters: "%.9G"
// with a point added when the digits hold none (1., 1500., 1.E+10).
std::string nine_digits(double x);

// Shortest-digit list style real: the shortest digits that read back to the
// same double; fixed notation for decimal exponents -6..6 (0.000123, 1500.),
// otherwise 1.5E+7, 1.E-8.
std::string shortest_digits(double x);

}  // namespace pf
