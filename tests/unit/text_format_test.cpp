// Number fields, the two list-directed styles and format strings, on the
// worked examples of the record rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "format.h"
#include "numfmt.h"
#include "output.h"
#include "textsink.h"

using namespace pf;

namespace {

struct RealCase {
    double x;
    int w, d;
    const char* want;
};

TEST(FieldE, Examples) {
    const RealCase cases[] = {
        {1.0, 13, 5, "  0.10000E+01"},
        {-2.5e-3, 13, 5, " -0.25000E-02"},
        {0.0, 13, 5, "  0.00000E+00"},
        {-0.0, 13, 5, "  0.00000E+00"},
        {1.0, 13, 6, " 0.100000E+01"},
        {9.999996, 13, 5, "  0.10000E+02"},  // rounding carries into the exponent
        {1e100, 13, 5, "  0.10000+101"},     // three-digit exponent replaces the letter
        {-1.5e-200, 13, 5, " -0.15000-199"},
        {1.0, 8, 2, "0.10E+01"},
        {1.0, 7, 2, ".10E+01"},  // no room for the leading zero
        {-1.0, 7, 2, "*******"},
        {1.0, 5, 2, "*****"},
        {123456.0, 13, 5, "  0.12346E+06"},
    };
    for (const RealCase& c : cases) {
        EXPECT_EQ(field_e(c.x, c.w, c.d, 'E'), c.want) << c.x;
    }
    EXPECT_EQ(field_e(1.0, 13, 5, 'D'), "  0.10000D+01");
}

TEST(FieldF, Examples) {
    const RealCase cases[] = {
        {1.0, 10, 5, "   1.00000"},
        {-1.5, 10, 5, "  -1.50000"},
        {-0.000001, 10, 5, "   0.00000"},  // rounds to zero: no minus sign
        {-0.0, 10, 5, "   0.00000"},
        {0.5, 3, 2, ".50"},  // no room for the leading zero
        {12.3, 2, 1, "**"},
        {2.30258512, 10, 5, "   2.30259"},
        {-123456.0, 10, 5, "**********"},
    };
    for (const RealCase& c : cases) {
        EXPECT_EQ(field_f(c.x, c.w, c.d), c.want) << c.x;
    }
}

TEST(FieldI, Examples) {
    EXPECT_EQ(field_i(12345, 4), "****");
    EXPECT_EQ(field_i(-12, 4), " -12");
    EXPECT_EQ(field_i(3, 5), "    3");
    EXPECT_EQ(field_i(-1000, 4), "****");
}

std::string one_list(ListStyle s, std::vector<Item> items) {
    std::vector<std::string> r = list_layout(s, items);
    EXPECT_EQ(r.size(), 1u);
    return r.empty() ? std::string() : r[0];
}

TEST(NineDigitList, Reals) {
    struct {
        double x;
        const char* want;
    } cases[] = {
        {1.5, "  1.5"},
        {-0.25, " -0.25"},
        {0.123456789012, "  0.123456789"},
        {1.0e-5, "  1.E-05"},
        {double(0.1f), "  0.100000001"},
        {1.0, "  1."},
        {1500.0, "  1500."},
        {1e10, "  1.E+10"},
        {123456789.0, "  123456789."},
        {1234567890.0, "  1.23456789E+09"},
        {0.0001, "  0.0001"},
        {-0.0, "  0."},
        {0.0, "  0."},
        {2.5e-300, "  2.5E-300"},
    };
    for (const auto& c : cases) EXPECT_EQ(one_list(ListStyle::NineDigit, {Item(c.x)}), c.want) << c.x;
}

TEST(NineDigitList, TextsAndIntegers) {
    EXPECT_EQ(one_list(ListStyle::NineDigit, {Item("N="), Item(5)}), " N= 5");
    EXPECT_EQ(one_list(ListStyle::NineDigit, {Item(5), Item("x")}), " 5x");
    EXPECT_EQ(one_list(ListStyle::NineDigit, {Item(250), Item("   Nombre de points")}), " 250   Nombre de points");
    EXPECT_EQ(one_list(ListStyle::NineDigit, {Item(-7)}), " -7");
    EXPECT_EQ(one_list(ListStyle::NineDigit, {Item("IER"), Item(0)}), " IER 0");
    EXPECT_EQ(one_list(ListStyle::NineDigit, {Item(1.5), Item("    rho")}), "  1.5    rho");
    EXPECT_EQ(one_list(ListStyle::NineDigit, {}), "");
}

TEST(NineDigitList, EightyColumnRule) {
    // Reals of 13 characters: six fit (78 columns), the seventh would reach 91.
    std::vector<Item> reals(7, Item(0.123456789));
    std::vector<std::string> r = list_layout(ListStyle::NineDigit, reals);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].size(), 78u);
    EXPECT_EQ(r[1], "  0.123456789");

    // An integer counts only its digits: at column 70 nine digits still fit
    // (70 + 9 < 80), ten do not (70 + 10 reaches 80).
    std::string text69(69, 'a');
    r = list_layout(ListStyle::NineDigit, std::vector<Item>{Item(text69), Item(123456789)});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], " " + text69 + " 123456789");
    r = list_layout(ListStyle::NineDigit, std::vector<Item>{Item(text69), Item(1234567890)});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1], " 1234567890");

    // A text pushed onto a new record gets its leading blank there.
    std::string text75(75, 'b');
    r = list_layout(ListStyle::NineDigit, std::vector<Item>{Item(text75), Item("    rho")});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1], "     rho");
}

TEST(ShortestList, Reals) {
    struct {
        double x;
        const char* want;
    } cases[] = {
        {0.000123, "0.000123"}, {1.5, "1.5"},
        {1500.0, "1500."},      {1.5e7, "1.5E+7"},
        {1e-8, "1.E-8"},        {0.0, "0."},
        {-0.0, "0."},           {1234567.0, "1234567."},
        {0.000001, "0.000001"}, {1.2e-7, "1.2E-7"},
        {0.1, "0.1"},           {-2.0 / 3.0, "-0.6666666666666666"},
        {1e300, "1.E+300"},     {double(0.9f), "0.8999999761581421"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortest_digits(c.x), c.want) << c.x;
}

TEST(ShortestList, Records) {
    EXPECT_EQ(one_list(ListStyle::Shortest, {Item("IER"), Item(0)}), " IER 0");
    EXPECT_EQ(one_list(ListStyle::Shortest, {Item(5), Item("x")}), " 5 x");
    EXPECT_EQ(one_list(ListStyle::Shortest, {Item("a"), Item("b"), Item(-3), Item(1.5)}), " ab -3 1.5");
    EXPECT_EQ(one_list(ListStyle::Shortest, {}), "");
    // Records are never broken.
    std::vector<Item> many(40, Item(0.123456789));
    EXPECT_EQ(list_layout(ListStyle::Shortest, many).size(), 1u);
}

std::vector<std::string> fmt(const char* f, std::vector<Value> v, char letter = 'E') {
    return Format(f).layout(v, letter);
}

std::vector<Value> ones(int n) { return std::vector<Value>(static_cast<std::size_t>(n), Value(1.0)); }

TEST(Format, ReversionToTheStart) {
    std::vector<std::string> r = fmt("(10D13.5)", ones(23));
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].size(), 130u);
    EXPECT_EQ(r[1].size(), 130u);
    EXPECT_EQ(r[2].size(), 39u);
    EXPECT_EQ(fmt("(10D13.5)", {Value(1.0)}, 'D')[0], "  0.10000D+01");
    EXPECT_EQ(fmt("(10D13.5)", {Value(1.0)}, 'E')[0], "  0.10000E+01");
}

TEST(Format, RowFormatWithSlashAndGroup) {
    const char* f = "(I4,1X,10D13.5,/,(5X,10D13.5))";
    std::vector<Value> v{Value(7)};
    for (int i = 0; i < 3; ++i) v.emplace_back(1.0);
    std::vector<std::string> r = fmt(f, v);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], "   7   0.10000E+01  0.10000E+01  0.10000E+01");

    v.resize(11, Value(1.0));  // exactly ten reals: the slash leaves an empty record
    r = fmt(f, v);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].size(), 4u + 1u + 130u);
    EXPECT_EQ(r[1], "");

    v.resize(16, Value(2.0));
    r = fmt(f, v);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1], "       0.20000E+01  0.20000E+01  0.20000E+01  0.20000E+01  0.20000E+01");

    v.resize(27, Value(2.0));  // 26 reals: ten, ten, six
    r = fmt(f, v);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[2].size(), 5u + 6u * 13u);
}

TEST(Format, DollarRecords) {
    const char* lower = "(5x,'$',e13.6/,(5x,'$,',e13.6))";
    const char* upper = "(5X,'$',E13.6,/,(5X,'$,',E13.6))";
    std::vector<std::string> one = fmt(lower, {Value(1.0)});
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[0], "     $ 0.100000E+01");
    EXPECT_EQ(one[1], "     $,");
    std::vector<Value> three{Value(1.0), Value(-2.0), Value(0.0)};
    std::vector<std::string> r = fmt(lower, three);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0], "     $ 0.100000E+01");
    EXPECT_EQ(r[1], "     $,-0.200000E+01");
    EXPECT_EQ(r[2], "     $, 0.000000E+00");
    EXPECT_EQ(fmt(upper, three), r);
}

TEST(Format, GroupsRepeatsAndBlanks) {
    // Two points a record, the last record holding what is left.
    std::vector<Value> pts{Value(1),   Value(0.5), Value(2.0), Value(2),  Value(0.5),
                           Value(2.0), Value(3),   Value(0.5), Value(2.0)};
    std::vector<std::string> r = fmt("(2(I4,2E13.5))", pts);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1], "   3  0.50000E+00  0.20000E+01");
    EXPECT_EQ(fmt("(2(I4,2E13.5))", {}), std::vector<std::string>{""});

    // Header: no trailing blanks of 1X once the values are out.
    r = fmt("(I5,I5,10(1X,F10.5))", {Value(250), Value(5), Value(-1.0), Value(2.5)});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], "  250    5   -1.00000    2.50000");
    EXPECT_EQ(fmt("(I2,5X)", {Value(1)}), std::vector<std::string>{" 1"});

    // Reversion goes to the last top-level group with its repeat count.
    r = fmt("(I2,2(I3))", {Value(1), Value(2), Value(3), Value(4), Value(5), Value(6), Value(7)});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0], " 1  2  3");
    EXPECT_EQ(r[1], "  4  5");
    EXPECT_EQ(r[2], "  6  7");

    EXPECT_EQ(fmt("(5E13.5)", ones(6)).size(), 2u);
    EXPECT_EQ(fmt("('it''s',I2)", {Value(3)})[0], "it's 3");
}

TEST(Format, MalformedIsAProgrammingError) {
    EXPECT_THROW(Format("(10Q13.5)"), std::logic_error);
    EXPECT_THROW(Format("(E13.5"), std::logic_error);
    EXPECT_THROW(Format("('abc')").layout(ones(1), 'E'), std::logic_error);
    EXPECT_THROW(Format("(I4)").layout(ones(1), 'E'), std::logic_error);
}

// The digits and exponent std::to_chars gives with p significant digits.
std::pair<std::string, int> to_chars_digits(double mag, int p) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, mag, std::chars_format::scientific, p - 1);
    std::string s(buf, res.ptr);
    std::size_t e = s.find('e');
    std::string digits;
    for (char c : s.substr(0, e)) {
        if (c != '.') digits.push_back(c);
    }
    return {digits, std::stoi(s.substr(e + 1))};
}

// Doubles where a rounding to few digits is hardest: random bit patterns over
// the whole range, decimal ties of p + 1 digits and their neighbours, and
// short binary fractions (exact decimal ties among them).
std::vector<double> hard_values(int p, std::mt19937_64& rng) {
    std::vector<double> v;
    for (int k = 0; k < 20000; ++k) {
        double x = std::bit_cast<double>(rng() & 0x7fffffffffffffffull);
        if (std::isfinite(x) && x > 0) v.push_back(x);
    }
    std::uniform_int_distribution<int> exp10(-40, 40);
    for (int k = 0; k < 5000; ++k) {
        std::string m = std::to_string(std::uniform_int_distribution<long long>(1, 9)(rng));
        for (int d = 1; d < p; ++d) m.push_back(static_cast<char>('0' + rng() % 10));
        m += "5e" + std::to_string(exp10(rng));
        double x = 0;
        std::from_chars(m.data(), m.data() + m.size(), x);
        for (double y : {x, std::nextafter(x, 0.0), std::nextafter(x, 1e308)}) v.push_back(y);
    }
    for (int k = 0; k < 5000; ++k) {
        const double odd = static_cast<double>(2 * (rng() % (1u << 20)) + 1);
        v.push_back(std::ldexp(odd, -static_cast<int>(rng() % 40)));
    }
    // Exact ties: t = r*5^k of p + 1 digits (r odd, so t ends in 5) is
    // (r / 2^k) * 10^k; r / 2^k and its exact multiples by powers of ten.
    const double lo = std::pow(10.0, p), hi = 10 * lo;
    for (int k = 1; k <= p + 1 && k <= 22; ++k) {
        const double five_k = std::pow(5.0, k);
        for (int n = 0; n < 200; ++n) {
            const double r = 2 * std::floor(std::uniform_real_distribution<double>(lo, hi)(rng) / five_k / 2) + 1;
            if (r * five_k < lo || r * five_k >= hi || r * five_k * 1e5 >= 0x1p53) continue;
            for (double scale : {1.0, 10.0, 1e5}) v.push_back(std::ldexp(r, -k) * scale);
        }
    }
    return v;
}

TEST(RoundedDigits, AgreeWithToChars) {
    std::mt19937_64 rng(17);
    for (int p : {1, 2, 4, 5, 6, 8, 9, 10, 17}) {
        int wrong = 0;
        for (double x : hard_values(p, rng)) {
            char digits[20];
            const int e = rounded_digits(x, p, digits);
            const auto want = to_chars_digits(x, p);
            if (std::string(digits, static_cast<std::size_t>(p)) != want.first || e != want.second) {
                if (++wrong <= 5)
                    ADD_FAILURE() << "p=" << p << " x=" << x << " gives " << std::string(digits, p) << "e" << e;
            }
        }
        EXPECT_EQ(wrong, 0) << "p=" << p;
    }
}

TEST(FieldE, RunsOfFieldsAsSingleFields) {
    // Zero, signs, three-digit exponents, values not finite or decided by
    // std::to_chars, in fields wide, narrow and too narrow, few and many digits.
    std::mt19937_64 rng(5);
    const std::vector<double> hard = hard_values(5, rng);
    std::vector<double> v;
    for (std::size_t i = 0; i < hard.size(); i += 7) v.push_back(hard[i]);
    for (double x : {0.0, -0.0, 1e100, -1.5e-200, 9.999996, std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN(), 5e-324}) {
        v.push_back(x);
    }
    for (std::size_t i = 0; i < v.size(); i += 2) v[i] = -v[i];
    const struct {
        int w, d;
    } shapes[] = {{13, 5}, {13, 6}, {9, 5}, {8, 2}, {7, 2}, {5, 2}, {30, 9}, {16, 12}, {40, 25}};
    for (const auto& f : shapes) {
        std::string single;
        for (double x : v) single += field_e(x, f.w, f.d, 'D');
        std::string run(single.size() + kFieldsSlack, '\0');
        run.resize(static_cast<std::size_t>(put_fields_e(run.data(), v.data(), v.size(), f.w, f.d, 'D') - run.data()));
        EXPECT_EQ(run, single) << "E" << f.w << "." << f.d;
    }
}

// Every layout of a list item: 1 to most significant digits (the last not
// zero) at every decimal exponent of the doubles, so fixed and exponent
// notation, one to three exponent digits.
std::vector<double> every_layout(int most, std::mt19937_64& rng) {
    std::vector<double> v;
    for (int e = -325; e <= 310; ++e) {
        for (int n = 1; n <= most; ++n) {
            std::string m = std::to_string(1 + rng() % 9);
            for (int d = 1; d < n; ++d) m.push_back(static_cast<char>('0' + (d == n - 1 ? 1 + rng() % 9 : rng() % 10)));
            m += "e" + std::to_string(e - n + 1);
            double x = 0;
            std::from_chars(m.data(), m.data() + m.size(), x);
            v.push_back(x);
        }
    }
    return v;
}

// The values of a list item test of p digits: the hard values of p digits
// and every layout of up to p + 1 (17 at most) significant digits.
std::vector<double> item_values(int p, std::mt19937_64& rng) {
    std::vector<double> v = hard_values(p, rng);
    const std::vector<double> layouts = every_layout(p < 17 ? p + 1 : 17, rng);
    v.insert(v.end(), layouts.begin(), layouts.end());
    return v;
}

// The nonzero finite values whose item differs from the reference's (the
// first few reported).
template <class Got, class Want>
int disagreements(const std::vector<double>& values, Got got, Want want) {
    int wrong = 0;
    for (double y : values) {
        if (y == 0 || !std::isfinite(y)) continue;
        const std::string g = got(y), w = want(y);
        if (g != w && ++wrong <= 5) ADD_FAILURE() << y << ": " << g << " not " << w;
    }
    return wrong;
}

TEST(ShortestList, AgreesWithToCharsShortest) {
    // The shortest digits of std::to_chars laid out by the rule, with strings.
    auto reference = [](double x) {
        char buf[64];
        auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
        const std::string s(buf, res.ptr);
        const std::size_t mark = s.find('e');
        const int e = std::stoi(s.substr(mark + 1));
        std::string g = s.substr(0, mark);
        g.erase(std::remove(g.begin(), g.end(), '.'), g.end());
        const int n = static_cast<int>(g.size());
        const std::string sign = x < 0 ? "-" : "";
        if (e < -6 || e > 6)
            return sign + g.substr(0, 1) + "." + g.substr(1) + "E" + (e < 0 ? "-" : "+") + std::to_string(std::abs(e));
        if (e < 0) return sign + "0." + std::string(static_cast<std::size_t>(-e - 1), '0') + g;
        if (n <= e + 1) return sign + g + std::string(static_cast<std::size_t>(e + 1 - n), '0') + ".";
        return sign + g.substr(0, static_cast<std::size_t>(e + 1)) + "." + g.substr(static_cast<std::size_t>(e + 1));
    };
    std::mt19937_64 rng(17);
    std::vector<double> values;
    for (double x : item_values(17, rng)) values.insert(values.end(), {x, -x, std::nextafter(x, 0.0)});
    EXPECT_EQ(disagreements(values, shortest_digits, reference), 0);
}

TEST(NineDigitList, AgreesWithPercentNineG) {
    // "%.9G" through std::to_chars in general notation, a point added where it has none.
    auto reference = [](double x) {
        char buf[64];
        auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::general, 9);
        std::string s(buf, res.ptr);
        std::size_t e = s.find('e');
        if (e != std::string::npos) s[e] = 'E';
        if (s.find('.') == std::string::npos) s.insert(e == std::string::npos ? s.size() : e, ".");
        return s;
    };
    std::mt19937_64 rng(9);
    std::vector<double> values;
    for (double x : item_values(9, rng)) values.insert(values.end(), {x, -x, x * 1e-300, std::round(x * 1e-300)});
    EXPECT_EQ(disagreements(values, nine_digits, reference), 0);
}

TEST(Format, NumberedRowsAsValues) {
    // An integer and the reals of an array give the records of the same values listed.
    const Format f("(I4,1X,10D13.5,/,(5X,10D13.5))");
    const std::vector<double> row{1.0, -2.5e-3, 9.999996, 0.0, 1e100, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0};
    RecordCollector c;
    f.write(c, ValueList(12, row), 'D');
    std::vector<Value> listed{Value(12)};
    for (double x : row) listed.emplace_back(x);
    EXPECT_EQ(c.take(), f.layout(listed, 'D'));
}

TEST(NonFinite, NoCrashAndRecognisable) {
    double inf = std::numeric_limits<double>::infinity();
    double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(field_e(inf, 13, 5, 'E'), "     Infinity");
    EXPECT_EQ(field_e(-inf, 5, 2, 'E'), "*****");
    EXPECT_EQ(one_list(ListStyle::NineDigit, {Item(-inf)}), " -Infinity");
    EXPECT_EQ(shortest_digits(nan), "NaN");
}

}  // namespace
