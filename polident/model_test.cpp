/*
 * Checks the fitting core mostly on curves synthesised from known pairs, so the expected values
 * are the inputs themselves. Covered are the change between TQ and amplitudes, the search for
 * pairs, the noise estimate and the linear solver; the noise comes from a generator with a
 * constant seed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "model.h"

using namespace polident;

namespace {

// The exponents are evenly spaced with both ends included: grid(-3, 3, 240) runs from 0.001 to
// 1000. n must be at least 2, as n - 1 divides.
std::vector<double> grid(double lo10, double hi10, int n) {
    std::vector<double> w;
    for (int i = 0; i < n; ++i) w.push_back(std::pow(10.0, lo10 + (hi10 - lo10) * i / (n - 1)));
    return w;
}

TEST(Model, NumeratorOfPolfitn0SplitsBackIntoEachPair) {
    const std::vector<Pair> pairs = {{-2.0, 0.2, 1.0, 0.5}, {0.5, 0.45, -0.8, 0.3}, {3.0, 0.1, 0.25, -1.5}};
    const auto tq = amplitudes_to_tq(pairs);
    // Q/P equals the sum of the pairs at any abscissa.
    for (double w : {0.01, 0.3, 1.0, 7.0, 40.0}) {
        double q = 0, p = 1, sum = 0;
        // tq counts from 0, so tq[j] belongs to w^j.
        for (std::size_t j = 0; j < tq.size(); ++j) q += tq[j] * std::pow(w, static_cast<double>(j));
        for (const auto& pr : pairs) {
            const double u = w / std::exp(pr.lw);
            p *= u * u + 2 * pr.xi * u + 1;
            sum += pair_term(pr, w);
        }
        EXPECT_NEAR(q / p, sum, 1e-12 * (1 + std::fabs(sum)));
    }
    auto back = pairs;
    // Cleared so that a match below can only come from tq, lw and xi.
    for (auto& b : back) b.a = b.b = 0;
    ASSERT_TRUE(tq_to_amplitudes(tq, back));
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        EXPECT_NEAR(back[k].a, pairs[k].a, 1e-9);
        EXPECT_NEAR(back[k].b, pairs[k].b, 1e-9);
    }
}

TEST(Model, FindsTheTwoPairsOfANoiselessCurveFromTheCurveAlone) {
    const std::vector<Pair> truth = {{std::log(0.05), 0.3, 0.9, -0.4}, {std::log(20.0), 0.12, -0.5, 0.7}};
    const auto w = grid(-3, 3, 240);
    std::vector<double> y;
    for (double v : w) y.push_back(0.3 + pair_term(truth[0], v) + pair_term(truth[1], v));
    const Fit one = find_pairs(w, y, 1);
    // The comparison by index works because pairs come back sorted by position and truth is listed
    // in rising lw.
    const Fit f = find_pairs(w, y, 2, &one);
    ASSERT_TRUE(f.ok);
    ASSERT_EQ(f.pairs.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_NEAR(f.pairs[k].lw, truth[k].lw, 1e-6);
        EXPECT_NEAR(f.pairs[k].xi, truth[k].xi, 1e-6);
        EXPECT_NEAR(f.pairs[k].a, truth[k].a, 1e-6);
        EXPECT_NEAR(f.pairs[k].b, truth[k].b, 1e-6);
    }
    EXPECT_NEAR(f.c, 0.3, 1e-6);
    EXPECT_LT(f.chi2, 1e-18);
    EXPECT_GT(one.chi2, 1e-3);  // one pair cannot describe it
}

TEST(Model, NoiseFromDifferencesIgnoresASmoothCurve) {
    std::mt19937_64 gen(5);
    std::normal_distribution<double> noise(0.0, 0.002);
    const auto w = grid(-2, 2, 300);
    std::vector<double> y;
    const Pair p{0.0, 0.3, 1.0, 0.5};
    for (double v : w) y.push_back(pair_term(p, v) + noise(gen));
    std::vector<double> lw;
    for (double v : w) lw.push_back(std::log(v));
    // ln w makes the abscissae evenly spaced; the tolerance is 15 % of the true 0.002.
    EXPECT_NEAR(noise_of_curve(lw, y), 0.002, 0.0003);
}

TEST(Model, LeastSquaresGivesZeroForADependentColumn) {
    // Columns 1 and 2 equal: the second gets 0, the fit is still exact.
    std::vector<double> a = {1, 1, 0, 1, 1, 1, 1, 1, 2, 1, 1, 3}, b = {1, 2, 3, 4}, x;
    ASSERT_TRUE(least_squares(a, b, 4, 3, x));
    // b is 1 plus the third column. Checking the sum leaves open which twin column gets the 0.
    EXPECT_NEAR(x[0] + x[1], 1, 1e-12);
    EXPECT_NEAR(x[2], 1, 1e-12);
    EXPECT_FALSE(least_squares(a, b, 2, 3, x));
}

}  // namespace
