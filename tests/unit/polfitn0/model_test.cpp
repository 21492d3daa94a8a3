// The model of polfitn0: denominator, numerator, residuals, start constant,
// the derivative columns of the design matrix with their trace, and the
// transforms over the 41-value parameter record.
#include "polfitn0.h"

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using polfitn0::Par;
using polfitn0::State;

// Two pairs, amplitudes and constant of no special value.
Par two_pairs() {
    // Two amplitudes per pair, so two pairs fill tq[0] to tq[3], with one trho and one txi for
    // each pair.
    Par p;
    const double tq[] = {1.5, -0.7, 0.3, 0.02};
    for (int j = 0; j < 4; ++j) p.tq[j] = tq[j];
    p.trho[0] = -0.4;
    p.trho[1] = 2.1;
    p.txi[0] = 0.35;
    p.txi[1] = 0.8;
    p.tc = 0.25;
    return p;
}

// A window of points 3..9 of a ten-point curve, SIG = 1 in the window.
std::unique_ptr<State> state_with_curve(const Par& p) {
    // Points are numbered from 1 and stored at i - 1. The window runs from x = -0.8 (point 3) to x
    // = 2.8 (point 9), so both trho values, -0.4 and 2.1, lie inside it. The count m must agree
    // with the limits: 9 - 3 + 1 = 7.
    auto s = std::make_unique<State>();
    s->ipar = 2;
    s->par = p;
    for (int i = 1; i <= 10; ++i) {
        s->data2bf.x[i - 1] = -2.0 + 0.6 * (i - 1);
        s->data2bf.y[i - 1] = 1.0 + 0.1 * i * i;
    }
    s->idata.i1 = 3;
    s->idata.i2 = 9;
    s->idata.m = 7;
    for (int i = s->idata.i1; i <= s->idata.i2; ++i) s->data2bf.sig[i - 1] = 1.0;
    return s;
}

// A file that cannot be opened gives an empty list, so callers must check the size before
// indexing.
std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream f(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);) lines.push_back(l);
    return lines;
}

// At x = trho the scaled abscissa s = exp(x - trho) is 1, and the factor s*s + 2*txi*s + 1 becomes
// 1 + 2 + 1 = 4. These values are exact in floating point, which is why equality can be asked.
TEST(Model, OnePairAtZeroWithUnitDampingHasDenominatorFourThere) {
    Par p;
    p.trho[0] = 0.0;
    p.txi[0] = 1.0;
    p.tq[0] = 3.0;
    p.tq[1] = 5.0;
    EXPECT_EQ(polfitn0::denominator(1, p, 0.0), 4.0);
    EXPECT_EQ(polfitn0::numerator(1, p, 0.0) / polfitn0::denominator(1, p, 0.0), 3.0 / 4 + 5.0 / 4);
}

// The tolerance is relative because the product grows from about 1.07 at x = -3 to about 3.8e5 at
// x = 4. Two of the abscissas are the trho values themselves, where one factor reduces to 2 +
// 2*txi.
TEST(Model, EachFactorIsTheQuadraticInTheScaledAbscissa) {
    const Par p = two_pairs();
    for (double x : {-3.0, -0.4, 0.7, 2.1, 4.0}) {
        double want = 1.0;
        for (int k = 0; k < 2; ++k) {
            const double s = std::exp(x - p.trho[k]);
            want *= s * s + 2.0 * p.txi[k] * s + 1.0;
        }
        EXPECT_NEAR(polfitn0::denominator(2, p, x), want, 1e-13 * want) << "x = " << x;
    }
}

// At x = -40 the largest s is exp(-39.6), about 6e-18, which vanishes beside 1 in double
// precision. At x = 40 the denominator grows as the fourth power of exp(x) and outruns the
// numerator.
TEST(Model, PolePartTendsToTheFirstAmplitudeBelowAndToZeroAbove) {
    const Par p = two_pairs();
    const double below = -40.0;
    EXPECT_NEAR(polfitn0::denominator(2, p, below), 1.0, 1e-15);
    EXPECT_NEAR(polfitn0::numerator(2, p, below) / polfitn0::denominator(2, p, below), p.tq[0], 1e-15);
    const double above = 40.0;
    EXPECT_NEAR(polfitn0::numerator(2, p, above) / polfitn0::denominator(2, p, above), 0.0, 1e-12);
}

// An empty product is 1 and an empty sum is 0, so the quotient is 0 with no division by zero and
// the model reduces to tc.
TEST(Model, NoPairLeavesTheConstantAlone) {
    Par p;
    EXPECT_EQ(polfitn0::denominator(0, p, 1.3), 1.0);
    EXPECT_EQ(polfitn0::numerator(0, p, 1.3), 0.0);
}

// Residuals are stored by point number, r[i - 1], not by position in the window. The array starts
// at zero, so the last two checks show that nothing nonzero is written outside points 3 to 9.
TEST(Model, ResidualsAreDividedBySigma) {
    auto s = state_with_curve(two_pairs());
    s->data2bf.sig[4] = 2.0;  // point 5
    double r[pf::kMaxPoints] = {};
    polfitn0::residuals(*s, r);
    for (int i = s->idata.i1; i <= s->idata.i2; ++i) {
        const double x = s->data2bf.x[i - 1];
        const double model = s->par.tc + polfitn0::numerator(2, s->par, x) / polfitn0::denominator(2, s->par, x);
        EXPECT_NEAR(r[i - 1], (s->data2bf.y[i - 1] - model) / s->data2bf.sig[i - 1], 1e-14) << "point " << i;
    }
    EXPECT_EQ(r[1], 0.0);  // point 2 lies before the window
    EXPECT_EQ(r[9], 0.0);  // point 10 after it
}

// With Y built this way, Y less the pole part is 0.625 at every point, and so is any weighted mean
// of it. Clearing tc first keeps a previous constant from being mistaken for the result.
TEST(StartConstant, RecoversTheConstantOfACurveMadeFromTheModel) {
    auto s = state_with_curve(two_pairs());
    for (int i = 1; i <= 10; ++i) {
        const double x = s->data2bf.x[i - 1];
        s->data2bf.y[i - 1] = 0.625 + polfitn0::numerator(2, s->par, x) / polfitn0::denominator(2, s->par, x);
    }
    s->par.tc = 0.0;
    EXPECT_NEAR(polfitn0::start_constant(*s), 0.625, 1e-14);
}

TEST(StartConstant, IsTheMeanWeightedByInverseVariances) {
    Par none;  // no pair: the mean of Y itself
    auto s = std::make_unique<State>();
    s->ipar = 0;
    s->par = none;
    s->data2bf.y[0] = 1.0;
    s->data2bf.y[1] = 3.0;
    s->data2bf.sig[0] = 1.0;
    s->data2bf.sig[1] = 2.0;
    s->idata.i1 = 1;
    s->idata.i2 = 2;
    // (1/1 + 3/4) / (1 + 1/4)
    EXPECT_DOUBLE_EQ(polfitn0::start_constant(*s), 1.4);
}

// Every column is the derivative of the residual with respect to its
// parameter: compare with central differences.
TEST(Design, ColumnsAreTheDerivativesOfTheResiduals) {
    // Codes 1 to 4 select the amplitudes, 5 and 6 trho, 7 and 8 txi. The constant has no code and
    // takes the last column, hence n = 9 for eight codes.
    auto s = state_with_curve(two_pairs());
    const int ifpar[] = {1, 2, 3, 4, 5, 6, 7, 8};
    const int n = 9;
    const std::string path = testing::TempDir() + "/polfitn0_design_trace";
    {
        pf::Output out = pf::Output::open(path, pf::kNineDigitStyle);
        // The design is computed once, before any parameter is shifted, so the matrix belongs to
        // the same point that the differences are centred on.
        polfitn0::fill_design(*s, ifpar, n, out);
        out.close();
    }
    // The fields refer to s->par itself: fit2par writes through them, and residuals then sees the
    // shifted parameter.
    const pf::ParFields f = polfitn0::fields(s->par);
    for (int jp = 1; jp <= n; ++jp) {
        double fpar[pf::kMaxFitVector] = {};
        pf::par2fit(f, 2, ifpar, n, fpar);
        const double keep = fpar[jp - 1];
        // With this step the truncation error is of order h*h = 1e-12 and the rounding error about
        // 1e-16 / h = 1e-10, both well below the 1e-7 tolerance.
        const double h = 1e-6;
        double up[pf::kMaxPoints] = {};
        double down[pf::kMaxPoints] = {};
        fpar[jp - 1] = keep + h;
        pf::fit2par(f, 2, ifpar, n, fpar);
        polfitn0::residuals(*s, up);
        fpar[jp - 1] = keep - h;
        pf::fit2par(f, 2, ifpar, n, fpar);
        polfitn0::residuals(*s, down);
        // Put the parameter back before the next column; otherwise its differences would be taken
        // around a shifted point.
        fpar[jp - 1] = keep;
        pf::fit2par(f, 2, ifpar, n, fpar);
        for (int i = s->idata.i1; i <= s->idata.i2; ++i) {
            const double want = (up[i - 1] - down[i - 1]) / (2 * h);
            // Rows count from the start of the window, unlike the residuals. Point 5, column 3 is
            // at (5 - 3)*9 + 2 = 20.
            const double got = s->a[(i - s->idata.i1) * n + jp - 1];
            EXPECT_NEAR(got, want, 1e-7 * (1.0 + std::fabs(want))) << "point " << i << ", column " << jp;
        }
    }
}

TEST(Design, EveryElementOfACodedColumnIsAnnouncedInPointThenColumnOrder) {
    auto s = state_with_curve(two_pairs());
    const int ifpar[] = {1, 2, 3, 4, 5, 6, 7};  // IFPOLE = (2, 1)
    const int n = 8;
    const std::string path = testing::TempDir() + "/polfitn0_design_records";
    {
        pf::Output out = pf::Output::open(path, pf::kNineDigitStyle);
        polfitn0::fill_design(*s, ifpar, n, out);
        // Closing commits the records to the file; they have to be there before lines_of reads it.
        out.close();
    }
    const std::vector<std::string> lines = lines_of(path);
    // Seven points times seven coded columns make 49 records; the constant's column writes none.
    // The assertion stops the test here on a mismatch, so lines[at++] below cannot run past the
    // end.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(s->idata.m * (n - 1)));
    std::size_t at = 0;
    for (int i = s->idata.i1; i <= s->idata.i2; ++i) {
        for (int jp = 1; jp <= n - 1; ++jp) {
            std::ostringstream want;
            want << "  rempl. de A; I,jp,k  " << i << ' ' << jp << ' ' << ifpar[jp - 1];
            EXPECT_EQ(lines[at++], want.str());
        }
    }
    // The residual is (Y - model)/sigma, so its derivative by the constant is -1/sigma, which is
    // -1 with the unit sigmas of this window.
    for (int i = s->idata.i1; i <= s->idata.i2; ++i)
        EXPECT_EQ(s->a[(i - s->idata.i1) * n + n - 1], -1.0) << "point " << i;
}

// The list is checked in both directions. Distinct values 10 to 17 on the way back would expose
// any two swapped entries: tq gets 10 to 13, trho 14 and 15, txi[0] 16 and tc 17. Code 8 is
// absent, so txi[1] must keep its 0.8 and the constant moves up to the eighth entry.
TEST(Transforms, AmplitudeCodesStandForTheUnscaledAmplitudes) {
    Par p = two_pairs();
    const pf::ParFields f = polfitn0::fields(p);
    const int ifpar[] = {1, 2, 3, 4, 5, 6, 7};  // IFPOLE = (2, 1): TXI(2) held
    double fpar[pf::kMaxFitVector] = {};
    pf::par2fit(f, 2, ifpar, 8, fpar);
    const double want[] = {1.5, -0.7, 0.3, 0.02, -0.4, 2.1, 0.35, 0.25};
    for (int q = 0; q < 8; ++q) EXPECT_EQ(fpar[q], want[q]) << "entry " << q + 1;

    for (int q = 0; q < 8; ++q) fpar[q] = 10.0 + q;
    pf::fit2par(f, 2, ifpar, 8, fpar);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(p.tq[j], 10.0 + j);
    EXPECT_EQ(p.trho[0], 14.0);
    EXPECT_EQ(p.trho[1], 15.0);
    EXPECT_EQ(p.txi[0], 16.0);
    EXPECT_EQ(p.txi[1], 0.8);  // not in the list
    EXPECT_EQ(p.tc, 17.0);
}

}  // namespace
