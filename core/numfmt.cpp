#include "numfmt.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

namespace pf {
namespace {

// Decimal digits and exponent of a finite nonzero |x| in the form
// d1.d2d3... x 10^exp, as std::to_chars gives them in scientific notation.
// precision < 0 asks for the shortest digits that read back to x.
struct Decimal {
    std::string digits;  // d1 d2 ... (no point)
    int exp = 0;         // decimal exponent of d1
};

Decimal decimal_of(double mag, int precision) {
    char buf[64];
    std::to_chars_result res =
        precision < 0 ? std::to_chars(buf, buf + sizeof buf, mag, std::chars_format::scientific)
                      : std::to_chars(buf, buf + sizeof buf, mag, std::chars_format::scientific, precision);
    std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
    std::size_t e = s.find('e');
    Decimal d;
    for (char c : s.substr(0, e)) {
        if (c != '.') d.digits.push_back(c);
    }
    std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), d.exp);
    return d;
}

// Joins pieces by appending (GCC 12 at -O3 warns falsely on string inserts).
std::string join(std::initializer_list<std::string_view> parts) {
    std::string s;
    for (std::string_view p : parts) s.append(p);
    return s;
}

std::string asterisks(int w) { return std::string(static_cast<std::size_t>(w > 0 ? w : 0), '*'); }

std::string right_justify(const std::string& body, int w) {
    if (static_cast<int>(body.size()) > w) return asterisks(w);
    return std::string(static_cast<std::size_t>(w) - body.size(), ' ') + body;
}

// Infinities and not-a-number values (never produced on valid input).
std::string non_finite(double x) {
    if (std::isnan(x)) return "NaN";
    return x < 0 ? "-Infinity" : "Infinity";
}

}  // namespace

std::string field_i(long long v, int w) { return right_justify(std::to_string(v), w); }

std::string field_e(double x, int w, int d, char letter) {
    if (!std::isfinite(x)) return right_justify(non_finite(x), w);
    bool neg = x < 0;  // -0.0 is written like zero
    std::string digits;
    int exp = 0;
    if (x == 0) {
        digits.assign(static_cast<std::size_t>(d), '0');
    } else {
        Decimal dec = decimal_of(std::fabs(x), d - 1);
        digits = dec.digits;
        exp = dec.exp + 1;  // 0.d1d2... x 10^(exp)
    }
    std::string exppart;
    int ae = std::abs(exp);
    char sign = exp < 0 ? '-' : '+';
    if (ae <= 99) {
        exppart = std::string(1, letter) + sign + static_cast<char>('0' + ae / 10) + static_cast<char>('0' + ae % 10);
    } else if (ae <= 999) {
        exppart = std::string(1, sign) + static_cast<char>('0' + ae / 100) + static_cast<char>('0' + ae / 10 % 10) +
                  static_cast<char>('0' + ae % 10);
    } else {
        return asterisks(w);
    }
    const char* sign_text = neg ? "-" : "";
    std::string body = join({sign_text, ".", digits, exppart});
    if (static_cast<int>(body.size()) < w) body = join({sign_text, "0.", digits, exppart});
    return right_justify(body, w);
}

std::string field_f(double x, int w, int d) {
    if (!std::isfinite(x)) return right_justify(non_finite(x), w);
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::fixed, d);
    std::string mag(buf, res.ptr);
    if (d == 0) mag += '.';
    bool all_zero = mag.find_first_not_of("0.") == std::string::npos;
    bool neg = x < 0 && !all_zero;
    std::string body = join({neg ? "-" : "", mag});
    if (static_cast<int>(body.size()) > w && mag[0] == '0') {
        body = join({neg ? "-" : "", std::string_view(mag).substr(1)});  // no room for the leading zero
    }
    return right_justify(body, w);
}

std::string nine_digits(double x) {
    if (!std::isfinite(x)) return non_finite(std::fabs(x));
    if (x == 0) return "0.";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::general, 9);
    std::string s(buf, res.ptr);
    std::size_t e = s.find('e');
    if (e != std::string::npos) s[e] = 'E';
    if (s.find('.') == std::string::npos) {
        std::size_t at = e == std::string::npos ? s.size() : e;
        s = join({std::string_view(s).substr(0, at), ".", std::string_view(s).substr(at)});
    }
    return s;
}

std::string shortest_digits(double x) {
    if (!std::isfinite(x)) return non_finite(x);
    if (x == 0) return "0.";
    Decimal dec = decimal_of(std::fabs(x), -1);
    std::string s = x < 0 ? "-" : "";
    const std::string& g = dec.digits;
    int e = dec.exp;
    if (e >= 0 && e <= 6) {
        std::size_t before = static_cast<std::size_t>(e) + 1;
        if (g.size() <= before) {
            s += g + std::string(before - g.size(), '0') + ".";
        } else {
            s += g.substr(0, before) + "." + g.substr(before);
        }
    } else if (e < 0 && e >= -6) {
        s += "0." + std::string(static_cast<std::size_t>(-e - 1), '0') + g;
    } else {
        s += g.substr(0, 1) + "." + g.substr(1) + "E" + (e > 0 ? "+" : "-") + std::to_string(std::abs(e));
    }
    return s;
}

}  // namespace pf
