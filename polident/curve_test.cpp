/*
 * Checks parse_curve on text held in memory, without touching the disk. One set of eight points is
 * written in each accepted layout and must come back the same; further tests cover sorting, the
 * standard deviation column and the refusals. The curve name passed in matters, because the reader
 * picks the id.dat layout partly by name and repeats the name in its messages.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "curve.h"

using polident::CurveError;
using polident::parse_curve;

namespace {

// Eight points of y = 10 s, written in each layout.
struct Layout {
    const char* what;
    const char* name;
    std::string text;
    const char* layout;
};

// Row i is s = i + 1.5 and y = 10*(i + 1) + 5, so the text runs from "1.5 15" to "8.5 85", or
// backwards when descending is set. Only s has a decimal sign to replace, y being whole.
std::string rows(const char* sep, bool comma_decimal, bool descending) {
    std::string out;
    for (int k = 0; k < 8; ++k) {
        const int i = descending ? 7 - k : k;
        std::string s = std::to_string(i + 1) + ".5", y = std::to_string(10 * (i + 1) + 5);
        if (comma_decimal) s[s.find('.')] = ',';
        out += s + sep + y + "\n";
    }
    return out;
}

TEST(CurveReader, EveryLayoutGivesTheSamePoints) {
    std::string iddat = "8   Nombre de points\n";
    for (int i = 0; i < 8; i += 2)  // two points a line: the layout is free
        iddat += std::to_string(std::log10(i + 1.5)) + " " + std::to_string(10 * (i + 1) + 5) + " " +
                 std::to_string(std::log10(i + 2.5)) + " " + std::to_string(10 * (i + 2) + 5) + "\n";
    const Layout cases[] = {
        {"CSV with a header", "a.csv", "s,y\n" + rows(",", false, false), "columns"},
        {"blanks with comments", "a.txt", "# measured\n# s y\n" + rows("   ", false, false), "columns"},
        {"tabs, descending", "a.tsv", "freq\tresp\n" + rows("\t", false, true), "columns"},
        {"semicolons, decimal comma", "a.csv", "f;r\n" + rows(";", true, false), "columns (semicolons, decimal comma)"},
        {"carriage returns", "a.csv",
         "s,y\r\n1.5,15\r\n2.5,25\r\n3.5,35\r\n4.5,45\r\n5.5,55\r\n6.5,65\r\n7.5,75\r\n8.5,85\r\n", "columns"},
        {"id.dat", "id.dat", iddat, "id.dat"},
        {"cpl.dat", "cpl.dat", "8 npts\n" + rows(" ", false, false), "cpl.dat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto curve = parse_curve(c.name, c.text);
        EXPECT_EQ(curve.layout, c.layout);
        ASSERT_EQ(curve.s.size(), 8u);
        for (std::size_t i = 0; i < 8; ++i) {
            // to_string keeps six decimals, so a logarithm may be off by 5e-7. Raised back to a
            // power of ten, that is about 1.15e-6 of s, or 9.8e-6 at s = 8.5, just inside the
            // tolerance.
            EXPECT_NEAR(curve.s[i], i + 1.5, 1e-5);
            EXPECT_DOUBLE_EQ(curve.y[i], 10.0 * (i + 1) + 5);
        }
    }
    EXPECT_TRUE(parse_curve("a.tsv", "freq\tresp\n" + rows("\t", false, true)).descending);
}

TEST(CurveReader, SortsByAbscissaKeepingEqualOnesInFileOrder) {
    // The first line starts with an integer but has a second number, so it is read as a point and
    // not as a count. The step from 3 to 1 rules out ascending, the one from 1 to 2 descending,
    // which leaves reordered. The three points at s = 2 show that the sort is stable.
    const auto c = parse_curve("a.txt", "3 30\n1 10\n2 21\n2 22\n2 23\n5 50\n4 40\n6 60\n");
    const double want_y[] = {10, 21, 22, 23, 30, 40, 50, 60};
    ASSERT_EQ(c.y.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(c.y[i], want_y[i]);
    EXPECT_TRUE(c.reordered);
}

TEST(CurveReader, ReadsAStandardDeviationColumn) {
    const auto c = parse_curve(
        "a.csv", "s,y,sd\n" + std::string("1,1,0.1\n2,2,0.1\n3,3,0.1\n4,4,0.1\n5,5,0.1\n6,6,0.1\n7,7,0.1\n8,8,0.2\n"));
    EXPECT_TRUE(c.has_sigma);
    // The last row alone has 0.2, which ties the value to its point.
    EXPECT_EQ(c.sig.back(), 0.2);
}

TEST(CurveReader, RefusesWhatItCannotReadNamingTheLine) {
    // Most cases append these eight valid rows, so the refusal cannot come from having too few
    // points. The short zero-deviation case still reports its line, because rows are checked
    // before the total is.
    const std::string good = rows(" ", false, false);
    const struct {
        const char* what;
        // The binary case gives its length, 6, explicitly: built from the literal alone, the
        // string would stop at the NUL byte.
        std::string text;
        // A fragment to be found inside the full message, so some entries leave out the file name
        // or the ending.
        const char* message;
    } cases[] = {
        {"a word among the points", "s y\n1 1\n2 2\n3 x\n" + good, "a.txt, line 4: \"x\" is not a number"},
        {"two header lines", "s y\nunits\n" + good, "a.txt, line 2: \"units\" is not a number (only one header line"},
        {"a log-abscissa", "s y\n-1 1\n" + good, "a.txt, line 2: the abscissa -1 is not positive"},
        {"one value a line", "s y\n1\n" + good, "line 2: 1 value(s): a point is s, y and optionally"},
        {"four values a line", "1 2 3 4\n" + good, "line 1: 4 value(s)"},
        {"columns that change", "1 2 3\n" + good, "line 2: 2 values where line 1 has 3"},
        {"a zero standard deviation", "1 2 0\n2 3 1\n", "line 1: the standard deviation 0 is not positive"},
        {"a count beyond the points", "20   Nombre de points\n0 1\n1 2\n",
         "a.txt, line 3: the file ends after 2 of the 20 points"},
        {"a word among counted points", "8 npts\n1 2\n3 zz\n", "a.txt, line 3: \"zz\" is not a number"},
        {"too few points", "s y\n1 1\n2 2\n", "a.txt: 2 point(s): at least 8 are needed"},
        {"no points", "# nothing\n\n", "a.txt: the file holds no points"},
        {"binary", std::string("1 2\n\0\x01\n", 6), "a.txt, line 2: the line holds a NUL byte"},
        {"one abscissa", "1 1\n1 2\n1 3\n1 4\n1 5\n1 6\n1 7\n1 8\n", "every point has the same abscissa"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // Reaching the next statement means that no exception was thrown, which is itself a
            // failure.
            parse_curve("a.txt", c.text);
            ADD_FAILURE() << "accepted";
        } catch (const CurveError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
