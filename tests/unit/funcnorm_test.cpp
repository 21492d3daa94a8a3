// funcnorm and vdv: closed-form points, the window rules and the derivatives
// checked against central differences of the model.
#include "funcnorm.h"

#include <cmath>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

namespace {

using pf::FitState;

// Two pairs on a window of points 3..14 of a 16-point curve.
std::unique_ptr<FitState> two_pair_state() {
    // The abscissae run from -2.0 in steps of 0.35, so the window covers -1.3 to 2.55 and holds
    // both pair positions, -0.4 and 1.6. Two points lie outside it at each end, which lets tests
    // look for stray writes.
    auto s = std::make_unique<FitState>();
    s->ipar = 2;
    s->idata = pf::IData{3, 14, 12};
    for (int i = 1; i <= 16; ++i) {
        s->data2bf.x[i - 1] = -2.0 + 0.35 * (i - 1);
        s->data2bf.y[i - 1] = 1.0 + 0.1 * i;
        s->data2bf.sig[i - 1] = 1.0;
    }
    s->par.trho[0] = -0.4;
    s->par.txi[0] = 0.3;
    s->par.trho[1] = 1.6;
    s->par.txi[1] = 0.7;
    const double tqp[] = {0.8, -0.3, 1.2, 0.5};
    for (int j = 0; j < 4; ++j) s->par.tqp[j] = tqp[j];
    s->par.tc = 0.25;
    return s;
}

// Runs the two routines in their required order: funcnorm brings the norms and derivatives in
// s.deriv up to date, then vdv forms the residuals with them. The local arrays start
// uninitialised, so the sum must keep to the window, i1 to i2 inclusive.
double sum_of_squares_of_v(FitState& s) {
    double v[pf::kMaxPoints];
    double dr[pf::kMaxWindowEnd * pf::kMaxPairs];
    double dx[pf::kMaxWindowEnd * pf::kMaxPairs];
    pf::funcnorm(s);
    pf::vdv(s, v, dr, dx);
    double c = 0.0;
    for (int i = s.idata.i1; i <= s.idata.i2; ++i) c += v[i - 1] * v[i - 1];
    return c;
}

// At x = trho the cosh is 1, so the pair's factor 2 exp(x) (cosh(x - trho) + txi) is 2 exp(x) * 2.
// The slope of cosh is zero there, hence dr = 0, and dx is -d / (1 + 1).
TEST(Funcnorm, OnePairAtItsOwnPositionWithDampingOne) {
    auto s = std::make_unique<FitState>();
    s->ipar = 1;
    s->idata = pf::IData{1, 1, 1};
    const double x = 0.7;
    s->data2bf.x[0] = x;
    s->data2bf.sig[0] = 1.0;
    s->par.trho[0] = x;
    s->par.txi[0] = 1.0;
    pf::funcnorm(*s);
    const double d = s->deriv.d[0];
    EXPECT_EQ(d, 1.0 / (4.0 * std::exp(x)));  // den = 4 exp(x) exactly
    EXPECT_EQ(s->deriv.dr[pf::point_pair(1, 1)], 0.0);
    EXPECT_EQ(s->deriv.dx[pf::point_pair(1, 1)], -d / 2.0);
}

// With a single point and sigma 1 a norm is the square of one basis value, so dividing by its root
// must leave size 1 for all four functions of two pairs.
TEST(Funcnorm, OnePointWindowNormalisesEveryBasisFunctionToUnitSize) {
    auto s = two_pair_state();
    s->idata = pf::IData{5, 5, 1};
    pf::funcnorm(*s);
    const double x = s->data2bf.x[4];
    for (int j = 1; j <= 4; ++j) {
        const double phi = std::exp((j - 1) * x) * s->deriv.d[4];
        EXPECT_NEAR(std::fabs(phi / std::sqrt(s->deriv.fn[j - 1])), 1.0, 1e-14) << "basis " << j;
    }
}

TEST(Funcnorm, WritesOnlyTheWindowPoints) {
    auto s = two_pair_state();
    // Markers on points 2 and 15, the neighbours of the window 3..14, for the denominator and for
    // the derivative table of pair 2.
    s->deriv.d[1] = -99.0;
    s->deriv.d[14] = -99.0;
    s->deriv.dr[pf::point_pair(15, 2)] = -99.0;
    pf::funcnorm(*s);
    EXPECT_EQ(s->deriv.d[1], -99.0);
    EXPECT_EQ(s->deriv.d[14], -99.0);
    EXPECT_EQ(s->deriv.dr[pf::point_pair(15, 2)], -99.0);
    // Elements 2 and 13 are points 3 and 14: both ends of the window belong to it. The values are
    // positive because cosh is at least 1 and both dampings are above zero.
    EXPECT_GT(s->deriv.d[2], 0.0);
    EXPECT_GT(s->deriv.d[13], 0.0);
}

TEST(Funcnorm, DerivativesMatchCentralDifferences) {
    auto s = two_pair_state();
    pf::funcnorm(*s);
    // A copy is needed, since each later funcnorm call overwrites s->deriv.
    const pf::Deriv base = s->deriv;
    const double h = 1e-6;
    for (int k = 1; k <= 2; ++k) {
        for (int which = 0; which < 2; ++which) {
            // A reference into the state, so that a shift of param is seen by the next funcnorm
            // call.
            double& param = which == 0 ? s->par.trho[k - 1] : s->par.txi[k - 1];
            const double keep = param;
            param = keep + h;
            pf::funcnorm(*s);
            const pf::Deriv up = s->deriv;
            param = keep - h;
            pf::funcnorm(*s);
            const pf::Deriv down = s->deriv;
            // Restoring the saved value instead of adding h back keeps rounding from drifting into
            // the next parameter's check.
            param = keep;
            for (int i = 3; i <= 14; ++i) {
                const double num = (up.d[i - 1] - down.d[i - 1]) / (2 * h);
                const double got = which == 0 ? base.dr[pf::point_pair(i, k)] : base.dx[pf::point_pair(i, k)];
                // The tolerance is relative, with a small floor for points where the derivative is
                // close to zero.
                EXPECT_NEAR(got, num, 1e-6 * std::fabs(num) + 1e-12) << "point " << i << " pair " << k;
            }
            for (int j = 1; j <= 4; ++j) {
                // A norm is a sum of squares, and the derivative of its square root is half the
                // norm's derivative over that root, so the half is the quantity the tables hold.
                const double num = (up.fn[j - 1] - down.fn[j - 1]) / (2 * h) / 2;  // half the derivative
                const double got = which == 0 ? base.dnr[pf::basis_pair(j, k)] : base.dnx[pf::basis_pair(j, k)];
                EXPECT_NEAR(got, num, 1e-6 * std::fabs(num) + 1e-12) << "basis " << j << " pair " << k;
            }
        }
    }
}

TEST(Vdv, ZeroAmplitudesLeaveTheDataMinusTheConstant) {
    auto s = two_pair_state();
    // Without amplitudes the model is the constant alone, and the derivatives, which are
    // proportional to the amplitudes, must vanish.
    for (double& t : s->par.tqp) t = 0.0;
    // One sigma differs from 1, so point 5 shows that the residual is divided by sigma.
    s->data2bf.sig[4] = 2.0;
    double v[pf::kMaxPoints] = {};
    double dr[pf::kMaxWindowEnd * pf::kMaxPairs];
    double dx[pf::kMaxWindowEnd * pf::kMaxPairs];
    // A nonzero fill separates a zero that vdv wrote from an element it left alone.
    for (double& e : dr) e = 5.0;
    for (double& e : dx) e = 5.0;
    pf::funcnorm(*s);
    pf::vdv(*s, v, dr, dx);
    for (int i = 3; i <= 14; ++i) {
        EXPECT_EQ(v[i - 1], (s->data2bf.y[i - 1] - s->par.tc) / s->data2bf.sig[i - 1]) << "point " << i;
        for (int k = 1; k <= 2; ++k) {
            EXPECT_EQ(dr[pf::point_pair(i, k)], 0.0);
            EXPECT_EQ(dx[pf::point_pair(i, k)], 0.0);
        }
    }
    EXPECT_EQ(v[1], 0.0);  // outside the window: untouched
    EXPECT_EQ(dr[pf::point_pair(2, 1)], 5.0);
}

TEST(Vdv, ResidualIsDataMinusNormalisedModel) {
    auto s = two_pair_state();
    double v[pf::kMaxPoints] = {};
    double dr[pf::kMaxWindowEnd * pf::kMaxPairs];
    double dx[pf::kMaxWindowEnd * pf::kMaxPairs];
    pf::funcnorm(*s);
    pf::vdv(*s, v, dr, dx);
    for (int i = 3; i <= 14; ++i) {
        const double x = s->data2bf.x[i - 1];
        // The denominator is worked out again from its formula, a product over the pairs, instead
        // of being read from deriv.d, so an error in the stored values cannot hide.
        double den = 1.0;
        for (int k = 0; k < 2; ++k) den *= 2 * std::exp(x) * (std::cosh(x - s->par.trho[k]) + s->par.txi[k]);
        double model = s->par.tc;
        for (int j = 1; j <= 4; ++j) {
            // tqp holds normalised amplitudes, so the root of the norm turns each into the
            // amplitude of the plain basis function.
            model += s->par.tqp[j - 1] * std::exp((j - 1) * x) / den / std::sqrt(s->deriv.fn[j - 1]);
        }
        // All sigmas are 1 here, so the residual needs no further weighting.
        EXPECT_NEAR(v[i - 1], s->data2bf.y[i - 1] - model, 1e-12) << "point " << i;
        EXPECT_NEAR(pf::model_without_tc(*s, i), model - s->par.tc, 1e-12);
    }
}

TEST(Vdv, ResidualDerivativesAtFixedNormalisedAmplitudesMatchCentralDifferences) {
    auto s = two_pair_state();
    double v[pf::kMaxPoints];
    double dr[pf::kMaxWindowEnd * pf::kMaxPairs];
    double dx[pf::kMaxWindowEnd * pf::kMaxPairs];
    // dr and dx are taken at the unshifted parameters; the shifted calls below put theirs into t1
    // and t2 so that these survive.
    pf::funcnorm(*s);
    pf::vdv(*s, v, dr, dx);
    const double h = 1e-6;
    for (int k = 1; k <= 2; ++k) {
        for (int which = 0; which < 2; ++which) {
            double& param = which == 0 ? s->par.trho[k - 1] : s->par.txi[k - 1];
            const double keep = param;
            double vu[pf::kMaxPoints], vd[pf::kMaxPoints];
            double t1[pf::kMaxWindowEnd * pf::kMaxPairs], t2[pf::kMaxWindowEnd * pf::kMaxPairs];
            param = keep + h;
            // The norms are recomputed at each shift while tqp stays fixed, so the derivatives
            // under test must include the change of the norms, not just that of the denominator.
            pf::funcnorm(*s);
            pf::vdv(*s, vu, t1, t2);
            param = keep - h;
            pf::funcnorm(*s);
            pf::vdv(*s, vd, t1, t2);
            param = keep;
            for (int i = 3; i <= 14; ++i) {
                const double num = (vu[i - 1] - vd[i - 1]) / (2 * h);
                const double got = which == 0 ? dr[pf::point_pair(i, k)] : dx[pf::point_pair(i, k)];
                // The floor is higher than for funcnorm: residuals of order 1 carry rounding near
                // 2e-16, which becomes about 1e-10 after division by 2h = 2e-6.
                EXPECT_NEAR(got, num, 1e-6 * std::fabs(num) + 1e-9) << "point " << i << " pair " << k;
            }
        }
    }
}

TEST(Vdv, DoublingEverySigmaHalvesTheResidualsAtFixedRawAmplitudes) {
    auto s = two_pair_state();
    pf::funcnorm(*s);
    const double fn1 = s->deriv.fn[0];
    double tq[4];
    // The raw amplitudes are saved because the normalised ones change meaning with sigma: tqp =
    // sqrt(fn) * tq.
    for (int j = 0; j < 4; ++j) tq[j] = s->par.tqp[j] / std::sqrt(s->deriv.fn[j]);
    double v1[pf::kMaxPoints];
    double dr[pf::kMaxWindowEnd * pf::kMaxPairs];
    double dx[pf::kMaxWindowEnd * pf::kMaxPairs];
    pf::vdv(*s, v1, dr, dx);

    for (int i = 3; i <= 14; ++i) s->data2bf.sig[i - 1] = 2.0;
    pf::funcnorm(*s);
    EXPECT_DOUBLE_EQ(s->deriv.fn[0], fn1 / 4.0);
    // Each norm is now a quarter and its root a half, so tqp halves for the same curve. Leaving
    // tqp as it was would double the raw amplitudes and change the model.
    for (int j = 0; j < 4; ++j) s->par.tqp[j] = std::sqrt(s->deriv.fn[j]) * tq[j];
    double v2[pf::kMaxPoints];
    pf::vdv(*s, v2, dr, dx);
    for (int i = 3; i <= 14; ++i) EXPECT_NEAR(v2[i - 1], v1[i - 1] / 2.0, 1e-13) << "point " << i;
}

TEST(Funcnorm, ThePowersFollowTheAbscissaeAndThePairCount) {
    // A state used with one pair, then with two pairs and moved abscissae,
    // gives the norms, derivatives and residuals of a state used only so.
    auto used = two_pair_state();
    used->ipar = 1;
    // Called for its effect on the state: whatever is kept for one pair must not be reused once
    // ipar is 2.
    sum_of_squares_of_v(*used);
    used->ipar = 2;
    // Only points 5 to 9 move, so a check that looks just at the ends of the window would miss the
    // change.
    for (int i = 5; i <= 9; ++i) used->data2bf.x[i - 1] += 0.01 * i;
    auto fresh = two_pair_state();
    for (int i = 5; i <= 9; ++i) fresh->data2bf.x[i - 1] += 0.01 * i;
    EXPECT_EQ(sum_of_squares_of_v(*used), sum_of_squares_of_v(*fresh));
    // The whole struct is compared bit by bit, which includes elements outside the window; both
    // states start from zeros there.
    EXPECT_EQ(std::memcmp(&used->deriv, &fresh->deriv, sizeof(pf::Deriv)), 0);
    for (int i = 3; i <= 14; ++i) {
        const double* e = pf::model_powers(*used, i);
        // The comparison is exact: powers built by repeated multiplication could differ in the
        // last bit from exp(m * x).
        for (int m = 0; m < 7; ++m) EXPECT_EQ(e[m], std::exp(static_cast<double>(m) * used->data2bf.x[i - 1]));
    }
}

TEST(Funcnorm, NoPairsGiveAUnitDenominator) {
    auto s = std::make_unique<FitState>();
    s->idata = pf::IData{1, 3, 3};
    for (int i = 0; i < 3; ++i) {
        s->data2bf.x[i] = i;
        s->data2bf.y[i] = 2.0 * i;
        s->data2bf.sig[i] = 1.0;
    }
    s->par.tc = 1.0;
    // The product over no pairs is 1, and the residuals are y - tc: 0 - 1, 2 - 1 and 4 - 1, with
    // squares 1, 1 and 9.
    EXPECT_EQ(sum_of_squares_of_v(*s), 1.0 + 1.0 + 9.0);
    EXPECT_EQ(s->deriv.d[2], 1.0);
}

}  // namespace
