// The input checks and the derived quantities of polfit1.
#include "polfit1.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "errors.h"

namespace {

using polfit1::State;

// A State holding the given points (six columns each), derived as the run does.
State with_points(const std::vector<std::vector<double>>& points) {
    // The flat columns array is filled row by row, six values a point, so column c (0-based) of
    // point i (0-based) sits at 6*i + c. Each inner vector must hold at least six values.
    State st;
    st.N = 3;
    st.NDATA = static_cast<int>(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        for (std::size_t c = 0; c < 6; ++c) st.columns[6 * i + c] = points[i][c];
    }
    // This must follow the fill, because XOBS, YOBS and their sigmas are computed from the raw
    // columns. A test that changes a column has to build a new State rather than edit an old one.
    polfit1::derive_observed(st);
    return st;
}

// SIGZ, sig5, sig6, ZOBS, c5, c6
const std::vector<std::vector<double>> kGood = {
    {0.5, 0.1, 0.2, 3.0, 1.0, 2.5},
    {0.5, 0.1, 0.2, 4.0, 2.0, 2.0},  // XOBS = 0 is allowed
    {0.5, 0.1, 0.2, 7.0, 3.0, 5.0},
};

// Expects fn to throw pf::InputError whose message holds every one of `parts`.
void expect_rejected(const std::function<void()>& fn, const std::vector<std::string>& parts) {
    // Only pf::InputError is caught. Any other exception leaves the helper and fails the calling
    // test, so a rejection of the wrong type does not pass.
    try {
        fn();
        ADD_FAILURE() << "accepted";
    } catch (const pf::InputError& e) {
        const std::string what = e.what();
        for (const std::string& p : parts) EXPECT_NE(what.find(p), std::string::npos) << what << " lacks " << p;
    }
}

// YOBS is column 5 and XOBS is column 6 less column 5: 4.0 - 1.5 = 2.5. The sigmas of the two
// columns add in quadrature for SIGX: sqrt(3*3 + 4*4) = 5, while SIGY is that of column 5 alone.
// The second point has equal columns, giving XOBS = 0 with SIGX = 1.
TEST(Polfit1Input, DerivedQuantities) {
    const State st = with_points({{0.5, 3.0, 4.0, 7.0, 1.5, 4.0}, {2.0, 1.0, 0.0, -1.0, 2.0, 2.0}});
    EXPECT_EQ(st.XOBS[0], 2.5);
    EXPECT_EQ(st.SIGX[0], 5.0);
    EXPECT_EQ(st.YOBS[0], 1.5);
    EXPECT_EQ(st.SIGY[0], 3.0);
    EXPECT_EQ(st.ZOBS[0], 7.0);
    EXPECT_EQ(st.SIGZ[0], 0.5);
    EXPECT_EQ(st.XOBS[1], 0.0);
    EXPECT_EQ(st.SIGX[1], 1.0);
}

// Only SIGZ weights these sums; the 0.1 sigmas of columns 5 and 6 play no part. Three points give
// NP = 9: TA, TB, TC, then an X and a Y for each point, which start at their observed values. The
// slot functions take 1-based point numbers, the observed arrays are 0-based.
TEST(Polfit1Input, FirstApproximationFitsThroughTheOrigin) {
    // TA = (3*1.5/0.25 + 7*2/0.25 + 4*4/1) / (1.5**2/0.25 + 2**2/0.25 + 4**2/1) = 90/41,
    // TB the same on YOBS = (1, 3, 2): (3/0.25 + 21/0.25 + 8/1) / (1/0.25 + 9/0.25 + 4/1) = 104/44.
    State st =
        with_points({{0.5, 0.1, 0.1, 3.0, 1.0, 2.5}, {0.5, 0.1, 0.1, 7.0, 3.0, 5.0}, {1.0, 0.1, 0.1, 4.0, 2.0, 6.0}});
    polfit1::first_approximation(st);
    EXPECT_DOUBLE_EQ(st.FPAR[polfit1::kTA], 90.0 / 41.0);
    EXPECT_DOUBLE_EQ(st.FPAR[polfit1::kTB], 104.0 / 44.0);
    EXPECT_EQ(st.FPAR[polfit1::kTC], 0.0);
    EXPECT_EQ(st.NP, 9);
    EXPECT_EQ(st.NEQ, 10);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(st.FPAR[st.x_slot(i)], st.XOBS[i - 1]);
        EXPECT_EQ(st.FPAR[st.y_slot(i)], st.YOBS[i - 1]);
    }
}

// The bare call with 3 is itself a check, since an exception escaping it fails the test.
TEST(Polfit1Input, ParameterCountMustBeThree) {
    polfit1::check_parameter_count(3);
    for (int n : {-1, 0, 2, 4, 99}) {
        SCOPED_TRACE(n);
        expect_rejected([n] { polfit1::check_parameter_count(n); },
                        {"input.id1", "N = " + std::to_string(n), "must be 3"});
    }
}

// NaN compares false with everything, so a check written as "reject if s <= 0" would let it
// through. The condition has to be that s > 0 holds.
TEST(Polfit1Input, SigtcMustBePositive) {
    polfit1::check_sigtc(1e-3);
    for (double s : {0.0, -2.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(s);
        expect_rejected([s] { polfit1::check_sigtc(s); }, {"input.id1", "SIGTC", "positive"});
    }
}

// Both ends of the range are accepted, and their nearest neighbours 1 and 134 are refused.
TEST(Polfit1Input, PointCountWithinTwoTo133) {
    polfit1::check_point_count(2);
    polfit1::check_point_count(133);
    expect_rejected([] { polfit1::check_point_count(1); }, {"Vertic_horiz_cloud_relat.dat", "NDATA = 1", "at least 2"});
    expect_rejected([] { polfit1::check_point_count(-4); }, {"Vertic_horiz_cloud_relat.dat", "NDATA = -4"});
    expect_rejected([] { polfit1::check_point_count(134); },
                    {"Vertic_horiz_cloud_relat.dat", "NDATA = 134", "at most 133", "400 equations"});
}

// XOBS is 1.5, 0 and 2 here. One zero is harmless because the other points keep the sum of squares
// that divides TA above zero.
TEST(Polfit1Input, GoodPointsPass) { polfit1::check_points(with_points(kGood)); }

struct BadPoints {
    const char* what;
    int point;   // 1-based point to change, 0: every point
    int column;  // 1-based column to set
    double value;
    // Fragments that the error text must contain; the loop adds the data file name to each list.
    std::vector<std::string> message;
};

TEST(Polfit1Input, BadPointsAreRejected) {
    // Each case spoils kGood in one way. For the negative XOBS, column 6 of point 3 becomes 2.5
    // against 3.0 in column 5, hence the -0.5 expected in the message.
    const BadPoints cases[] = {
        {"zero SIGZ", 2, 1, 0.0, {"point 2", "column 1", " 0."}},
        {"negative sigma of column 5", 3, 2, -0.1, {"point 3", "column 2", "-0.1"}},
        {"zero sigma of column 6", 1, 3, 0.0, {"point 1", "column 3"}},
        {"negative XOBS", 3, 6, 2.5, {"point 3", "XOBS", "-0.5", "negative"}},
        {"every XOBS zero", 0, 6, 0.0, {"every XOBS", "TA"}},
        {"every YOBS zero", 0, 5, 0.0, {"every YOBS", "TB"}},
    };
    for (const BadPoints& b : cases) {
        SCOPED_TRACE(b.what);
        std::vector<std::vector<double>> pts = kGood;
        for (std::size_t i = 0; i < pts.size(); ++i) {
            if (b.point == 0 || b.point == static_cast<int>(i) + 1) pts[i][b.column - 1] = b.value;
        }
        // Every XOBS zero: column 6 equals column 5 on every point.
        if (b.point == 0 && b.column == 6) {
            // Column 6 left at zero would give XOBS = -1, -2 and -3, and the case would no longer
            // be about zeros. Copying column 5 makes each difference exactly zero.
            for (auto& p : pts) p[5] = p[4];
        }
        // Every YOBS zero: column 5 zero, column 6 keeps XOBS non-negative.
        const State st = with_points(pts);
        std::vector<std::string> parts = b.message;
        parts.push_back("Vertic_horiz_cloud_relat.dat");
        expect_rejected([&st] { polfit1::check_points(st); }, parts);
    }
}

}  // namespace
