// Digits of single values: the fields of formatted writing and the items of
// the two list-directed styles. Negative zero is written exactly like zero.
//
// Each is written straight into a character buffer (the put_ functions, which
// return the end of what they wrote); the std::string forms give the same
// characters.
#pragma once

#include <cstddef>
#include <string>

namespace pf {

// The room put_nine_digits and put_shortest_digits need: they write their
// layouts by copies of fixed size, so characters past the end they return
// (within this room) may be overwritten.
inline constexpr std::size_t kMaxItemChars = 32;

// Iw: right-justified decimal digits; w asterisks when they do not fit.
// Writes exactly w characters (none when w < 1).
char* put_field_i(char* out, long long v, int w);
std::string field_i(long long v, int w);

// Ew.d / Dw.d (d >= 1): [blanks][-][0].d1..dd{letter}{sign}dd, or {sign}ddd
// with a three-digit exponent; the "0" only when the field has room for it;
// w asterisks when too narrow. Writes exactly w characters.
char* put_field_e(char* out, double x, int w, int d, char letter);
std::string field_e(double x, int w, int d, char letter);
// The fields of x[0..n-1] one after another (n*w characters), as put_field_e
// writes each. out must have room for kFieldsSlack characters more.
inline constexpr std::size_t kFieldsSlack = 16;
char* put_fields_e(char* out, const double* x, std::size_t n, int w, int d, char letter);

// Fw.d: fixed point, d decimals, "0" before the point when there is room;
// a negative value that rounds to zero has no "-"; w asterisks when too
// narrow. Writes exactly w characters.
char* put_field_f(char* out, double x, int w, int d);
std::string field_f(double x, int w, int d);

// Nine-digit list style real without its two leading characters: "%.9G"
// with a point added when the digits hold none (1., 1500., 1.E+10).
char* put_nine_digits(char* out, double x);
std::string nine_digits(double x);

// Shortest-digit list style real: the shortest digits that read back to the
// same double; fixed notation for decimal exponents -6..6 (0.000123, 1500.),
// otherwise 1.5E+7, 1.E-8.
char* put_shortest_digits(char* out, double x);
std::string shortest_digits(double x);

// The p significant decimal digits of mag (finite, positive) rounded to
// nearest, exactly as std::to_chars in scientific notation with precision
// p - 1 gives them, into digits[0..p-1]; returns the decimal exponent of the
// first digit (mag ~ d1.d2...dp x 10^exponent).
int rounded_digits(double mag, int p, char* digits);

// Digits for the text of messages and reports, by std::to_chars.
// scientific: v as d.ddddE+XX with `decimals` digits after the point.
std::string scientific(double v, int decimals);
// significant: v rounded to `digits` (>= 1) significant digits; in fixed
// notation when fixed_from <= |rounded| < fixed_below, with as many decimals
// as the digits need (Zeros::Trimmed drops the trailing zeros after the
// point, and a point left bare), else as scientific() writes it; zero of
// either sign is "0".
enum class Zeros { Kept, Trimmed };
std::string significant(double v, int digits, double fixed_from, double fixed_below, Zeros zeros);

}  // namespace pf
