#include "numfmt.h"

#include <algorithm>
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

// 10^k for |k| <= kMaxScale, each the double nearest to it (exact up to
// 10^22): a product mag * 10^k with it is within 2^-52 of the exact
// product, relatively.
constexpr int kMaxScale = 44;
constexpr double kPow10Table[2 * kMaxScale + 1] = {
    1e-44, 1e-43, 1e-42, 1e-41, 1e-40, 1e-39, 1e-38, 1e-37, 1e-36, 1e-35, 1e-34, 1e-33, 1e-32, 1e-31, 1e-30,
    1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23, 1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15,
    1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,
    1e1,   1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15,
    1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26,  1e27,  1e28,  1e29,  1e30,
    1e31,  1e32,  1e33,  1e34,  1e35,  1e36,  1e37,  1e38,  1e39,  1e40,  1e41,  1e42,  1e43,  1e44};
double pow10(int k) { return kPow10Table[k + kMaxScale]; }

// The most digits rounded by scaling (below); more go to std::to_chars.
constexpr int kMaxScaledDigits = 9;

// floor(e * log10(2)) for |e| <= 1650 (the constant 78913 / 2^18 is exact
// enough there; e * log10(2) is never an integer for e != 0).
int floor_log10_pow2(int e) { return e >= 0 ? (e * 78913) >> 18 : -((-e * 78913) >> 18) - 1; }

// "00" to "99".
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The digits of an exponent's magnitude ae < 1000: two, or three from 100
// on. Returns their end.
[[gnu::always_inline]] inline char* exponent_digits(char* out, std::uint32_t ae) {
    if (ae >= 100) {
        *out++ = static_cast<char>('0' + ae / 100);
        ae = ae % 100;
    }
    std::memcpy(out, kDigitPairs + 2 * ae, 2);
    return out + 2;
}

// The p digits of a rounded mantissa m, 10^(p-1) <= m < 10^p.
[[gnu::always_inline]] inline void put_mantissa(char* out, std::uint32_t m, int p) { std::to_chars(out, out + p, m); }

// The p-digit rounding of mag (normal, positive) from a scaling s = mag * 10^k
// into [10^(p-1), 10^p]: s is within 2^-52 of the exact product relatively,
// below 2^-21 absolutely for p <= 9, so the rounding of s to the nearest
// integer is that of the exact product unless s lies within 2^-20 of a
// half-integer (or on one: a tie). Returns false when this cannot decide, or
// when 10^k is out of reach: the caller then asks std::to_chars.
//
// mag is in [2^e2, 2^(e2+1)), so its decimal exponent is e10 or e10 + 1,
// e10 = floor(e2 * log10(2)); both scalings are formed and the one that
// lands below 10^p is taken (without a branch: the choice is data). A
// product just off either end of the range still rounds to the right digits:
// 9999.99... rounds up to 10000, and 100000 is carried to 10000 and the next
// exponent.
[[gnu::always_inline]] inline bool rounded_by_scaling(double mag, int p, std::uint32_t& m, int& exponent) {
    const int biased = static_cast<int>(std::bit_cast<std::uint64_t>(mag) >> 52);
    if (biased == 0) return false;  // subnormal
    const int k0 = p - 1 - floor_log10_pow2(biased - 1023);
    if (k0 - 1 < -kMaxScale || k0 > kMaxScale) return false;
    const double s0 = mag * pow10(k0);
    const double s1 = mag * pow10(k0 - 1);
    const bool high = s0 >= pow10(p);
    const std::uint64_t take1 = 0 - static_cast<std::uint64_t>(high);
    const double s =
        std::bit_cast<double>((std::bit_cast<std::uint64_t>(s1) & take1) | (std::bit_cast<std::uint64_t>(s0) & ~take1));
    const int k = k0 - (high ? 1 : 0);
    const auto whole = static_cast<std::uint32_t>(s);
    const double frac = s - static_cast<double>(whole);  // exact
    constexpr double kTieZone = 0x1p-20;
    if (std::fabs(frac - 0.5) <= kTieZone) return false;
    m = whole + (frac > 0.5 ? 1u : 0u);
    exponent = p - 1 - k;
    if (m == static_cast<std::uint32_t>(pow10(p))) {  // 9.99996 -> 10.000
        m = static_cast<std::uint32_t>(pow10(p - 1));
        exponent += 1;
    }
    return true;
}

// The p digits and the exponent of std::to_chars in scientific notation.
int digits_of_to_chars(double mag, int p, char* digits) {
    char local[64];
    std::string big;
    char* buf = local;
    std::size_t size = sizeof local;
    if (static_cast<std::size_t>(p) + 16 > size) {
        big.resize(static_cast<std::size_t>(p) + 16);
        buf = big.data();
        size = big.size();
    }
    const auto res = std::to_chars(buf, buf + size, mag, std::chars_format::scientific, p - 1);
    const std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t e = s.find('e');
    int n = 0;
    for (char c : s.substr(0, e)) {
        if (c != '.') digits[n++] = c;
    }
    int exponent = 0;
    std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exponent);
    return exponent;
}

// rounded_digits, inlined where the fields need it.
[[gnu::always_inline]] inline int digits_rounded(double mag, int p, char* digits) {
    if (p <= kMaxScaledDigits) {
        std::uint32_t m = 0;
        int exponent = 0;
        if (rounded_by_scaling(mag, p, m, exponent)) {
            put_mantissa(digits, m, p);
            return exponent;
        }
    }
    return digits_of_to_chars(mag, p, digits);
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

int rounded_digits(double mag, int p, char* digits) { return digits_rounded(mag, p, digits); }

char* put_field_i(char* out, long long v, int w) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return put_justified(out, std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)), w);
}

namespace {

// The head of an Ew.d field of a finite value: the leading blanks, "-" when
// neg, the "0" when the field has room for it, the point; returns where the
// d digits go, or null when the field is too narrow (then it holds w
// asterisks, and the end is out + w).
char* e_field_head(char* out, int neg, int w, int d) {
    // [-][0].digits and four characters of exponent.
    long long body = neg + 1 + static_cast<long long>(d) + 4;
    const bool lead_zero = body < w;
    if (lead_zero) ++body;
    if (body > w) {
        asterisks(out, w);
        return nullptr;
    }
    // The leading blanks: two written first (a sign or a digit may then
    // overwrite them), any more only for wide fields.
    const long long blanks = w - body;
    if (w >= 2) {
        out[0] = ' ';
        out[1] = ' ';
    }
    if (blanks > 2) std::memset(out, ' ', static_cast<std::size_t>(blanks));
    out += blanks;
    *out = '-';
    out += neg;
    if (lead_zero) *out++ = '0';
    *out++ = '.';
    return out;
}

// The exponent of an Ew.d field (0.d1d2... x 10^exp; a double's is within
// -323..309): the letter, the sign and two digits, or the sign and three.
char* e_field_tail(char* out, int exp, char letter) {
    const auto ae = static_cast<std::uint32_t>(std::abs(exp));
    if (ae <= 99) *out++ = letter;
    *out++ = exp < 0 ? '-' : '+';
    return exponent_digits(out, ae);
}

}  // namespace

char* put_field_e(char* out, double x, int w, int d, char letter) {
    if (!std::isfinite(x)) return put_justified(out, non_finite(x), w);
    if (d < 1) throw std::logic_error("an E or D field needs at least one digit");
    char* digits = e_field_head(out, x < 0 ? 1 : 0, w, d);  // -0.0 is written like zero
    if (digits == nullptr) return out + (w > 0 ? w : 0);
    int exp = 0;  // 0.d1d2... x 10^exp
    if (x == 0) {
        std::memset(digits, '0', static_cast<std::size_t>(d));
    } else {
        exp = digits_rounded(std::fabs(x), d, digits) + 1;
    }
    return e_field_tail(digits + d, exp, letter);
}

namespace {

// put_fields_e for d = kD, or for any d when kD is 0: with the count of
// digits known, their rounding and writing is straight-line code.
template <int kD>
char* fields_e(char* out, const double* x, std::size_t n, int w, int d_asked, char letter) {
    const int d = kD > 0 ? kD : d_asked;
    // Each field a copy of the field of zero with the sign of its value,
    // its digits and its exponent then written over the zeros: a template
    // per sign, built once, of at most kFieldsSlack characters.
    // The templates of the last shape asked for are kept: a statement asks
    // for the same shape again and again.
    struct Templates {
        int w = -1, d = -1;
        char letter = 0;
        char text[2][kFieldsSlack];
        int digits_at[2];  // -1: no template for this sign
    };
    static thread_local Templates t;
    if (t.w != w || t.d != d || t.letter != letter) {
        t.w = w;
        t.d = d;
        t.letter = letter;
        for (int neg = 0; neg < 2; ++neg) {
            t.digits_at[neg] = -1;
            if (w > static_cast<int>(kFieldsSlack) || d > kMaxScaledDigits) continue;
            char* digits = e_field_head(t.text[neg], neg, w, d);
            if (digits == nullptr) continue;
            std::memset(digits, '0', static_cast<std::size_t>(d));
            e_field_tail(digits + d, 0, letter);
            t.digits_at[neg] = static_cast<int>(digits - t.text[neg]);
        }
    }
    const auto& tmpl = t.text;
    const auto& digits_at = t.digits_at;
    // The roundings of a few values first, then their characters: the
    // roundings are independent, so they overlap in the processor.
    constexpr std::size_t kBatch = 16;
    std::uint32_t m[kBatch];
    int exponent[kBatch];
    bool scaled[kBatch];
    for (std::size_t first = 0; first < n; first += kBatch) {
        const std::size_t count = n - first < kBatch ? n - first : kBatch;
        for (std::size_t i = 0; i < count; ++i) {
            const double v = x[first + i];
            scaled[i] = d <= kMaxScaledDigits && std::isfinite(v) && v != 0 &&
                        rounded_by_scaling(std::fabs(v), d, m[i], exponent[i]);
        }
        for (std::size_t i = 0; i < count; ++i) {
            const double v = x[first + i];
            const int neg = v < 0 ? 1 : 0;
            if (!scaled[i] || digits_at[neg] < 0) {  // zero, not finite, not decided by scaling, too narrow
                out = put_field_e(out, v, w, d, letter);
                continue;
            }
            std::memcpy(out, tmpl[neg], kFieldsSlack);
            char* digits = out + digits_at[neg];
            put_mantissa(digits, m[i], d);
            const int exp = exponent[i] + 1;
            if (exp > 99 || exp < -99) {
                e_field_tail(digits + d, exp, letter);
            } else {  // the letter stands in the template
                const int minus = exp < 0 ? 1 : 0;
                digits[d + 1] = static_cast<char>('+' + minus * ('-' - '+'));
                exponent_digits(digits + d + 2, static_cast<std::uint32_t>(exp - 2 * minus * exp));
            }
            out += w;
        }
    }
    return out;
}

}  // namespace

char* put_fields_e(char* out, const double* x, std::size_t n, int w, int d, char letter) {
    switch (d) {  // the shapes the programs write: E13.5, E13.6, D13.5
    case 5: return fields_e<5>(out, x, n, w, d, letter);
    case 6: return fields_e<6>(out, x, n, w, d, letter);
    default: return fields_e<0>(out, x, n, w, d, letter);
    }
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

namespace {

// The shortest digits g[0..n-1] (n <= 17) of d1.d2... x 10^e, -6 <= e <= 6,
// in fixed notation, the point always present: 0.000ddd, ddd.ddd or ddd000.
// By copies of fixed size: g must be readable for 24 characters, out
// writable for 25 (kMaxItemChars, with a sign before it).
char* put_fixed_shortest(char* out, const char* g, int n, int e) {
    if (e < 0) {
        std::memcpy(out, "0.000000", 8);
        char* digits = out + 1 - e;
        std::memcpy(digits, g, 17);
        return digits + n;
    }
    const int before = e + 1;
    std::memcpy(out, g, 8);
    if (n <= before) {  // n <= 7
        std::memcpy(out + n, "00000000", 8);
        out[before] = '.';
        return out + before + 1;
    }
    out[before] = '.';
    std::memcpy(out + before + 1, g + before, 16);
    return out + n + 1;
}

}  // namespace

char* put_nine_digits(char* out, double x) {
    if (!std::isfinite(x)) return put_text(out, non_finite(std::fabs(x)));
    if (x == 0) return put_text(out, "0.");
    // The nine digits, then zeros: the copies below read whole words of it.
    char g[16];
    std::memset(g + 8, '0', 8);
    std::uint32_t m = 0;
    int e = 0;
    int n = 9;  // the digits without the trailing zeros, as "%G" writes them
    if (rounded_by_scaling(std::fabs(x), 9, m, e)) {
        put_mantissa(g, m, 9);
    } else {
        e = digits_of_to_chars(std::fabs(x), 9, g);
    }
    while (n > 1 && g[n - 1] == '0') --n;
    // Each layout by copies of fixed size (out has room for kMaxItemChars);
    // the end returned is where the characters that count end.
    if (e >= -4 && e < 0) {  // 0.000ddd
        std::memcpy(out, "0.0000", 6);
        char* digits = out + 1 - e;
        std::memcpy(digits, g, 9);
        return digits + n;
    }
    if (e >= 0 && e < 9) {  // ddd.ddd or ddd000.
        const int before = e + 1;
        std::memcpy(out, g, 9);
        out[before] = '.';
        if (n <= before) return out + before + 1;
        std::memcpy(out + before + 1, g + before, 8);
        return out + n + 1;
    }
    out[0] = g[0];
    out[1] = '.';
    std::memcpy(out + 2, g + 1, 8);
    out += n + 1;
    *out++ = 'E';
    *out++ = e < 0 ? '-' : '+';
    return exponent_digits(out, static_cast<std::uint32_t>(e < 0 ? -e : e));
}

char* put_shortest_digits(char* out, double x) {
    if (!std::isfinite(x)) return put_text(out, non_finite(x));
    if (x == 0) return put_text(out, "0.");
    if (x < 0) *out++ = '-';
    // d[.ddd]e{sign}dd[d] from std::to_chars: the exponent's sign and two or
    // three digits end it; the digits are made one run by moving the first
    // over the point.
    char buf[48] = {};
    const char* end = std::to_chars(buf, buf + 32, std::fabs(x), std::chars_format::scientific).ptr;
    const char* mark = end[-4] == 'e' ? end - 4 : end - 5;
    int e = 10 * (mark[2] - '0') + (mark[3] - '0');
    if (mark + 4 < end) e = 10 * e + (mark[4] - '0');
    if (mark[1] == '-') e = -e;
    const char* g = buf;
    int n = 1;
    if (mark > buf + 1) {
        buf[1] = buf[0];
        g = buf + 1;
        n = static_cast<int>(mark - g);
    }
    if (e >= -6 && e <= 6) return put_fixed_shortest(out, g, n, e);
    // d1, the point, the other digits, E, the sign, the exponent's digits.
    out[0] = g[0];
    out[1] = '.';
    std::memcpy(out + 2, g + 1, 16);
    out += n + 1;
    *out++ = 'E';
    *out++ = e < 0 ? '-' : '+';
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

std::string scientific(double v, int decimals) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, decimals);
    std::string t(buf, r.ptr);
    for (char& c : t) {
        if (c == 'e') c = 'E';
    }
    return t;
}

std::string significant(double v, int digits, double fixed_from, double fixed_below, Zeros zeros) {
    const std::string e = scientific(v, digits - 1);
    const double rounded = std::strtod(e.c_str(), nullptr);
    const double a = std::fabs(rounded);
    if (a == 0.0) return "0";
    if (!(a >= fixed_from && a < fixed_below)) return e;  // not-a-number too
    const int exponent = static_cast<int>(std::floor(std::log10(a)));
    char buf[64];
    const auto r =
        std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, std::max(0, digits - 1 - exponent));
    std::string t(buf, r.ptr);
    if (zeros == Zeros::Trimmed && t.find('.') != std::string::npos) {
        while (t.back() == '0') t.pop_back();
        if (t.back() == '.') t.pop_back();
    }
    return t;
}

}  // namespace pf
