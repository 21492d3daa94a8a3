#include "numfmt.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace pf {
namespace {

// The powers of ten a double holds exactly.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxExactPow10 = 22;

// The most digits rounded by scaling (below); more go to std::to_chars.
constexpr int kMaxScaledDigits = 9;

// mag * 10^k with a single rounding, for |k| up to kMaxExactPow10.
double scaled(double mag, int k) {
    return k >= 0 ? mag * kPow10[k] : mag / kPow10[-k];
}

// The p-digit rounding of mag (normal, positive) from one correctly rounded
// scaling s = mag * 10^k into [10^(p-1), 10^p): s is within half a unit of
// its last place (below 2^-23 here) of the exact product, so the rounding of
// s to an integer is that of the exact product unless s lies within 2^-20 of
// a half-integer. Returns false when this cannot decide (near such a tie, or
// when 10^k is not an exact double): the caller then asks std::to_chars.
bool rounded_by_scaling(double mag, int p, std::uint32_t& m, int& exponent) {
    const int biased = static_cast<int>(std::bit_cast<std::uint64_t>(mag) >> 52);
    if (biased == 0) return false;  // subnormal
    // mag is in [2^e2, 2^(e2+1)); its decimal exponent is e10 or one off it.
    const int e2 = biased - 1023;
    const int e10 = (e2 * 78913) >> 18;
    int k = p - 1 - e10;
    if (k < -kMaxExactPow10 || k > kMaxExactPow10) return false;
    double s = scaled(mag, k);
    if (s < kPow10[p - 1] || s >= kPow10[p]) {
        k += s < kPow10[p - 1] ? 1 : -1;
        if (k < -kMaxExactPow10 || k > kMaxExactPow10) return false;
        s = scaled(mag, k);
        if (s < kPow10[p - 1] || s >= kPow10[p]) return false;
    }
    const auto whole = static_cast<std::uint32_t>(s);
    const double frac = s - static_cast<double>(whole);  // exact
    constexpr double kTieZone = 0x1p-20;
    if (std::fabs(frac - 0.5) <= kTieZone) return false;
    m = whole + (frac > 0.5 ? 1u : 0u);
    exponent = p - 1 - k;
    if (m == static_cast<std::uint32_t>(kPow10[p])) {  // 9.99996 -> 10.000
        m = static_cast<std::uint32_t>(kPow10[p - 1]);
        exponent += 1;
    }
    return true;
}

// The digits and exponent of std::to_chars in scientific notation.
int digits_of_to_chars(double mag, int precision, char* digits, int ndigits) {
    char local[64];
    std::string big;
    char* buf = local;
    std::size_t size = sizeof local;
    if (static_cast<std::size_t>(precision) + 16 > size) {
        big.resize(static_cast<std::size_t>(precision) + 16);
        buf = big.data();
        size = big.size();
    }
    const auto res = precision < 0 ? std::to_chars(buf, buf + size, mag, std::chars_format::scientific)
                                   : std::to_chars(buf, buf + size, mag, std::chars_format::scientific, precision);
    const std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t e = s.find('e');
    int n = 0;
    for (char c : s.substr(0, e)) {
        if (c != '.' && n < ndigits) digits[n++] = c;
    }
    int exponent = 0;
    std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exponent);
    return exponent;
}

// The shortest digits that read back to mag: their count; the exponent of
// the first into `exponent`.
int shortest_of(double mag, char* digits, int& exponent) {
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, mag, std::chars_format::scientific);
    int n = 0;
    const char* p = buf;
    for (; p < res.ptr && *p != 'e'; ++p) {
        if (*p != '.') digits[n++] = *p;
    }
    ++p;  // 'e'
    if (*p == '+') ++p;
    std::from_chars(p, res.ptr, exponent);
    return n;
}

char* put_text(char* out, std::string_view s) {
    std::memcpy(out, s.data(), s.size());
    return out + s.size();
}

char* put_repeated(char* out, char c, std::size_t n) {
    std::memset(out, c, n);
    return out + n;
}

char* asterisks(char* out, int w) { return put_repeated(out, '*', static_cast<std::size_t>(w > 0 ? w : 0)); }

// body right-justified in w characters, or w asterisks when it does not fit.
char* put_justified(char* out, std::string_view body, int w) {
    if (static_cast<int>(body.size()) > w) return asterisks(out, w);
    out = put_repeated(out, ' ', static_cast<std::size_t>(w) - body.size());
    return put_text(out, body);
}

// Infinities and not-a-number values (never produced on valid input).
std::string_view non_finite(double x) {
    if (std::isnan(x)) return "NaN";
    return x < 0 ? "-Infinity" : "Infinity";
}

// The characters one of the put_ functions writes, as a string.
template <class Put>
std::string as_string(std::size_t most, Put put) {
    std::string s(most, '\0');
    s.resize(static_cast<std::size_t>(put(s.data()) - s.data()));
    return s;
}

std::size_t field_room(int w) { return static_cast<std::size_t>(w > 0 ? w : 0); }

}  // namespace

int rounded_digits(double mag, int p, char* digits) {
    if (p <= kMaxScaledDigits) {
        std::uint32_t m = 0;
        int exponent = 0;
        if (rounded_by_scaling(mag, p, m, exponent)) {
            std::to_chars(digits, digits + p, m);  // exactly p digits
            return exponent;
        }
    }
    return digits_of_to_chars(mag, p - 1, digits, p);
}

char* put_field_i(char* out, long long v, int w) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return put_justified(out, std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)), w);
}

char* put_field_e(char* out, double x, int w, int d, char letter) {
    if (!std::isfinite(x)) return put_justified(out, non_finite(x), w);
    if (d < 1) throw std::logic_error("an E or D field needs at least one digit");
    char local[40];
    std::string big;
    char* digits = local;
    if (d > static_cast<int>(sizeof local)) {
        big.resize(static_cast<std::size_t>(d));
        digits = big.data();
    }
    const bool neg = x < 0;  // -0.0 is written like zero
    int exp = 0;             // 0.d1d2... x 10^exp
    if (x == 0) {
        std::memset(digits, '0', static_cast<std::size_t>(d));
    } else {
        exp = rounded_digits(std::fabs(x), d, digits) + 1;
    }
    const int ae = std::abs(exp);
    if (ae > 999) return asterisks(out, w);
    // [-][0].digits and four characters of exponent, the "0" when there is room.
    long long body = (neg ? 1 : 0) + 1 + static_cast<long long>(d) + 4;
    const bool lead_zero = body < w;
    if (lead_zero) ++body;
    if (body > w) return asterisks(out, w);
    out = put_repeated(out, ' ', static_cast<std::size_t>(w - body));
    if (neg) *out++ = '-';
    if (lead_zero) *out++ = '0';
    *out++ = '.';
    out = put_text(out, std::string_view(digits, static_cast<std::size_t>(d)));
    const char sign = exp < 0 ? '-' : '+';
    if (ae <= 99) {
        *out++ = letter;
        *out++ = sign;
    } else {
        *out++ = sign;
        *out++ = static_cast<char>('0' + ae / 100);
    }
    *out++ = static_cast<char>('0' + ae / 10 % 10);
    *out++ = static_cast<char>('0' + ae % 10);
    return out;
}

char* put_field_f(char* out, double x, int w, int d) {
    if (!std::isfinite(x)) return put_justified(out, non_finite(x), w);
    // The integer part of a double has at most 309 digits.
    std::string buf(static_cast<std::size_t>(d > 0 ? d : 0) + 320, '\0');
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(x), std::chars_format::fixed, d);
    buf.resize(static_cast<std::size_t>(res.ptr - buf.data()));
    if (d == 0) buf += '.';
    const bool all_zero = buf.find_first_not_of("0.") == std::string::npos;
    const bool neg = x < 0 && !all_zero;
    std::string_view mag(buf);
    if (static_cast<int>(mag.size() + (neg ? 1 : 0)) > w && mag[0] == '0') {
        mag.remove_prefix(1);  // no room for the leading zero
    }
    const std::size_t body = mag.size() + (neg ? 1 : 0);
    if (static_cast<int>(body) > w) return asterisks(out, w);
    out = put_repeated(out, ' ', static_cast<std::size_t>(w) - body);
    if (neg) *out++ = '-';
    return put_text(out, mag);
}

char* put_nine_digits(char* out, double x) {
    if (!std::isfinite(x)) return put_text(out, non_finite(std::fabs(x)));
    if (x == 0) return put_text(out, "0.");
    char g[9];
    const int e = rounded_digits(std::fabs(x), 9, g);
    int n = 9;
    while (n > 1 && g[n - 1] == '0') --n;  // trailing zeros removed, as "%G" does
    if (e >= -4 && e < 9) {
        if (e < 0) {
            out = put_text(out, "0.");
            out = put_repeated(out, '0', static_cast<std::size_t>(-e - 1));
            return put_text(out, std::string_view(g, static_cast<std::size_t>(n)));
        }
        const int before = e + 1;
        if (n <= before) {
            out = put_text(out, std::string_view(g, static_cast<std::size_t>(n)));
            out = put_repeated(out, '0', static_cast<std::size_t>(before - n));
            *out++ = '.';
            return out;
        }
        out = put_text(out, std::string_view(g, static_cast<std::size_t>(before)));
        *out++ = '.';
        return put_text(out, std::string_view(g + before, static_cast<std::size_t>(n - before)));
    }
    *out++ = g[0];
    *out++ = '.';
    out = put_text(out, std::string_view(g + 1, static_cast<std::size_t>(n - 1)));
    *out++ = 'E';
    *out++ = e < 0 ? '-' : '+';
    const int ae = std::abs(e);
    if (ae < 10) *out++ = '0';
    return std::to_chars(out, out + 3, ae).ptr;
}

char* put_shortest_digits(char* out, double x) {
    if (!std::isfinite(x)) return put_text(out, non_finite(x));
    if (x == 0) return put_text(out, "0.");
    if (x < 0) *out++ = '-';
    char g[20];
    int e = 0;
    const int n = shortest_of(std::fabs(x), g, e);
    if (e >= 0 && e <= 6) {
        const int before = e + 1;
        if (n <= before) {
            out = put_text(out, std::string_view(g, static_cast<std::size_t>(n)));
            out = put_repeated(out, '0', static_cast<std::size_t>(before - n));
            *out++ = '.';
            return out;
        }
        out = put_text(out, std::string_view(g, static_cast<std::size_t>(before)));
        *out++ = '.';
        return put_text(out, std::string_view(g + before, static_cast<std::size_t>(n - before)));
    }
    if (e < 0 && e >= -6) {
        out = put_text(out, "0.");
        out = put_repeated(out, '0', static_cast<std::size_t>(-e - 1));
        return put_text(out, std::string_view(g, static_cast<std::size_t>(n)));
    }
    *out++ = g[0];
    *out++ = '.';
    out = put_text(out, std::string_view(g + 1, static_cast<std::size_t>(n - 1)));
    *out++ = 'E';
    *out++ = e > 0 ? '+' : '-';
    return std::to_chars(out, out + 4, std::abs(e)).ptr;
}

std::string field_i(long long v, int w) {
    return as_string(field_room(w), [&](char* p) { return put_field_i(p, v, w); });
}

std::string field_e(double x, int w, int d, char letter) {
    return as_string(field_room(w), [&](char* p) { return put_field_e(p, x, w, d, letter); });
}

std::string field_f(double x, int w, int d) {
    return as_string(field_room(w), [&](char* p) { return put_field_f(p, x, w, d); });
}

std::string nine_digits(double x) {
    return as_string(kMaxItemChars, [&](char* p) { return put_nine_digits(p, x); });
}

std::string shortest_digits(double x) {
    return as_string(kMaxItemChars, [&](char* p) { return put_shortest_digits(p, x); });
}

}  // namespace pf
