// The curve file's point count and its wordings; the rejection of a fit
// window that holds points outside its bounds: which windows pass, which
// point and cause the message gives, and in which unit.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "curve_window.h"
#include "errors.h"
#include "fitstate.h"
#include "listread.h"

namespace {

constexpr pf::WindowNames kLn{"cpl.dat", "input.id2", "XMIN", "XMAX", pf::AbscissaUnit::LnOfS};

// The message of check_window_bounds after choose_window, or "" when the window passes.
std::string rejection(const pf::WindowNames& names, const std::vector<double>& x, double xmin, double xmax) {
    int i1 = 0, i2 = 0;
    const int n = static_cast<int>(x.size());
    pf::choose_window(n, x.data(), xmin, xmax, i1, i2);
    try {
        pf::check_window_bounds(names, x.data(), xmin, xmax, i1, i2, n);
    } catch (const pf::InputError& e) {
        return e.what();
    }
    return "";
}

// The message of read_curve for `text`, or "" when it reads the curve.
std::string count_rejection(const pf::CurveCount& count, const char* text) {
    double x[4] = {}, y[4] = {};
    auto in = pf::ListReader::fromText("c.dat", text);
    try {
        pf::read_curve(in, count, x, y);
    } catch (const pf::InputError& e) {
        return e.what();
    }
    return "";
}

TEST(CurveCount, EachWordingTellsTheCountAndItsLimits) {
    const pf::CurveCount range{1, 4, pf::CountWording::Range, "npts"};
    const pf::CurveCount holds{0, 4, pf::CountWording::Holds, nullptr};
    const pf::CurveCount can_hold{0, 4, pf::CountWording::CanHold, nullptr};
    struct Case {
        const pf::CurveCount& count;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {range, "0\n", "c.dat: npts = 0 is outside 1..4"},
        {range, "5\n", "c.dat: npts = 5 is outside 1..4"},
        {holds, "-1\n", "c.dat: the number of points is below zero (-1, at least 0)"},
        {holds, "5\n", "c.dat: the curve has more points than the program holds (5, at most 4)"},
        {can_hold, "-1\n", "c.dat: the number of points is -1; it cannot be negative"},
        {can_hold, "5\n", "c.dat: 5 points, more than the 4 the curve can hold"},
        {holds, "0\n", ""},  // an empty curve reads no pair
        {range, "4\n1 2 3 4 5 6 7 8\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(count_rejection(c.count, c.text), c.message) << c.text;
}

TEST(CurveCount, PairsAreOneStatementTakenAsReadInEitherPrecision) {
    const pf::CurveCount count{0, 4, pf::CountWording::Holds, nullptr};
    auto in = pf::ListReader::fromText("c.dat", "3 ignored\n0.1 1\n2 3, 4\n5 rest\nnext\n");
    float x[4] = {}, y[4] = {};
    ASSERT_EQ(pf::read_curve(in, count, x, y), 3);
    EXPECT_EQ(x[0], 0.1f);
    EXPECT_EQ(y[2], 5.0f);
    EXPECT_EQ(in.next_record(), 5u);  // the rest of the last pair's record is skipped
}

TEST(WindowBounds, WindowsInsideTheirBoundsPass) {
    EXPECT_EQ(rejection(kLn, {-2, -1, 0, 1, 2}, -1, 1), "");  // increasing, partial
    EXPECT_EQ(rejection(kLn, {2, 1, 0, -1, -2}, -3, 3), "");  // descending, wholly inside
    EXPECT_EQ(rejection(kLn, {-2, -1, -1, 0}, -1, 0), "");    // equal abscissae
    EXPECT_EQ(rejection(kLn, {-2, -1, 0}, 5, 6), "");         // empty: left to the program
}

TEST(WindowBounds, FirstPointOutsideAndItsCause) {
    struct {
        std::vector<double> x;
        double xmin, xmax;
        const char* point;
        const char* cause;
    } cases[] = {
        // Descending, XMIN below every point: the window is the whole curve.
        {{2, 1, 0, -1},
         -3,
         0.5,
         "runs from point 1 to point 4, but point 1 lies above XMAX",
         "the abscissae must increase"},
        // Out of order in the middle.
        {{0, 5, 1, 2},
         -1,
         3,
         "runs from point 1 to point 4, but point 2 lies above XMAX",
         "the abscissae must increase"},
        {{-2, -1, 0, 1}, -3, -2.5, "point 1 lies above XMAX", "XMAX is below every point"},
        {{-2, -1, 0, 1}, -1.5, -5, "point 2 lies above XMAX", "XMAX is below every point"},
    };
    for (const auto& c : cases) {
        std::string m = rejection(kLn, c.x, c.xmin, c.xmax);
        EXPECT_EQ(m.rfind("cpl.dat: the fit window for XMIN = ", 0), 0u) << m;
        EXPECT_NE(m.find(c.point), std::string::npos) << m;
        EXPECT_EQ(m.substr(m.size() - std::string(c.cause).size()), c.cause) << m;
    }
}

TEST(WindowBounds, MessageShowsTheUnitsTheUserGaveThem) {
    EXPECT_EQ(rejection(kLn, {std::log(20.0), 0.0}, -3.5, 1.5),
              "cpl.dat: the fit window for XMIN = -3.5, XMAX = 1.5 (input.id2, in ln s) runs from point 1 to "
              "point 2, but point 1 lies above XMAX: ln s = 2.99573227 (s = 20); the abscissae must increase");
    // Held as natural logarithms, shown as the base-10 ones read.
    const pf::WindowNames log10{"id.dat", "input.idn", "XMIN", "XMAX", pf::AbscissaUnit::Log10};
    EXPECT_EQ(rejection(log10, {2.25 * pf::kC10, 0.5 * pf::kC10}, -2.0 * pf::kC10, 1.0 * pf::kC10),
              "id.dat: the fit window for XMIN = -2, XMAX = 1 (input.idn, in log10 s) runs from point 1 to "
              "point 2, but point 1 lies above XMAX: log10 s = 2.25; the abscissae must increase");
    const pf::WindowNames plain{"cpl.dat", "input.id2", "xmin", "xmax", pf::AbscissaUnit::AsRead};
    EXPECT_EQ(rejection(plain, {0.25, 0.5}, 0.1, 0.2),
              "cpl.dat: the fit window for xmin = 0.1, xmax = 0.2 (input.id2, in the abscissa x of the curve) runs "
              "from point 1 to point 2, but point 1 lies above xmax: x = 0.25; xmax is below every point");
}

}  // namespace
