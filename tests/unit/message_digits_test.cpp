// The digits of messages and reports: significant digits in fixed notation
// within a range, scientific notation outside it.
#include <gtest/gtest.h>

#include <limits>

#include "numfmt.h"

namespace {

struct Case {
    double v;
    int digits;
    const char* kept;     // fixed from 1E-04 to below 1E+07, zeros kept
    const char* trimmed;  // fixed from 1E-04 to below 1E+06, zeros trimmed
};

TEST(Significant, FixedWithinTheRangeScientificOutside) {
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0.0, 3, "0", "0"},
        {-0.0, 3, "0", "0"},
        {3.1, 3, "3.10", "3.1"},
        {150.0, 3, "150", "150"},  // no point: the zeros of the integer stay
        {1.0, 4, "1.000", "1"},
        {0.5, 1, "0.5", "0.5"},
        {-0.00132, 3, "-0.00132", "-0.00132"},
        {-0.007382638, 7, "-0.007382638", "-0.007382638"},
        {2.5e-6, 3, "2.50E-06", "2.50E-06"},  // scientific keeps its zeros
        {9.9e-5, 3, "9.90E-05", "9.90E-05"},
        {9.9996e-5, 3, "0.000100", "0.0001"},  // rounds up into the range
        {999400.0, 3, "999000", "999000"},
        {999999.6, 3, "1000000", "1.00E+06"},  // rounds up out of the shorter range
        {2.9e6, 2, "2900000", "2.9E+06"},
        {9999999.0, 3, "1.00E+07", "1.00E+07"},
        {1.3e7, 2, "1.3E+07", "1.3E+07"},
        {-inf, 3, "-inf", "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), 3, "nan", "nan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.v << " to " << c.digits << " digits");
        EXPECT_EQ(pf::significant(c.v, c.digits, 1e-4, 1e7, pf::Zeros::Kept), c.kept);
        EXPECT_EQ(pf::significant(c.v, c.digits, 1e-4, 1e6, pf::Zeros::Trimmed), c.trimmed);
    }
}

TEST(Scientific, UpperCaseExponentOfAtLeastTwoDigits) {
    EXPECT_EQ(pf::scientific(1234.5, 2), "1.23E+03");
    EXPECT_EQ(pf::scientific(-4.77e-9, 2), "-4.77E-09");
    EXPECT_EQ(pf::scientific(6.4630e-5, 4), "6.4630E-05");
    EXPECT_EQ(pf::scientific(3.7e-300, 0), "4E-300");  // three exponent digits
    EXPECT_EQ(pf::scientific(0.0, 1), "0.0E+00");
}

}  // namespace
