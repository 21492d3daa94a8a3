#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "covariance.h"
#include "model.h"
#include "noise.h"
#include "search.h"
#include "separable.h"

using namespace ident;

namespace {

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
        for (std::size_t j = 0; j < tq.size(); ++j) q += tq[j] * std::pow(w, static_cast<double>(j));
        for (const auto& pr : pairs) {
            const double u = w / std::exp(pr.lw);
            p *= u * u + 2 * pr.xi * u + 1;
            sum += pair_term(pr, w);
        }
        EXPECT_NEAR(q / p, sum, 1e-12 * (1 + std::fabs(sum)));
    }
    auto back = pairs;
    for (auto& b : back) b.a = b.b = 0;
    ASSERT_TRUE(tq_to_amplitudes(tq, back));
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        EXPECT_NEAR(back[k].a, pairs[k].a, 1e-9);
        EXPECT_NEAR(back[k].b, pairs[k].b, 1e-9);
    }
}

Fit with_pairs(std::vector<Pair> pairs) {
    Fit f;
    f.pairs = std::move(pairs);
    return f;
}

TEST(Model, FindsTheTwoPairsOfANoiselessCurveFromTheCurveAlone) {
    const std::vector<Pair> truth = {{std::log(0.05), 0.3, 0.9, -0.4}, {std::log(20.0), 0.12, -0.5, 0.7}};
    const auto w = grid(-3, 3, 240);
    std::vector<double> y;
    for (double v : w) y.push_back(0.3 + pair_term(truth[0], v) + pair_term(truth[1], v));
    const Sample sample{w, y, {}};
    const Fit one = extend(sample, constant_only(sample), Addition::Pair, 0);
    const Fit f = finish(sample, extend(sample, one, Addition::Pair, 0));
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

// A real pole beside a pair, from the curve alone: the pole search finds
// it, and a pair with a damping of 1 or more is the same curve as two poles.
TEST(Model, FindsARealPoleBesideAPairAndOverdampedPairsAreTwoPoles) {
    const Pair pair{std::log(0.05), 0.2, 0.9, -0.4};
    const Pole pole{std::log(30.0), 0.6};
    const auto w = grid(-3, 3, 240);
    std::vector<double> y;
    for (double v : w) y.push_back(0.1 + pair_term(pair, v) + pole_term(pole, v));
    const Sample sample{w, y, {}};
    const Fit one = finish(sample, extend(sample, constant_only(sample), Addition::Pair, 0));
    const Fit both = finish(sample, extend(sample, one, Addition::Pole, 0));
    ASSERT_TRUE(both.ok);
    ASSERT_EQ(both.poles.size(), 1u);
    EXPECT_NEAR(both.poles[0].lw, pole.lw, 1e-6);
    EXPECT_NEAR(both.poles[0].a, pole.a, 1e-6);
    EXPECT_NEAR(both.pairs[0].lw, pair.lw, 1e-6);
    EXPECT_LT(both.chi2, 1e-18);
    // An overdamped pair and its two poles: the same values at every point.
    Fit over = with_pairs({{std::log(2.0), 2.5, 0.7, -0.3}});
    over.c = 0.2;
    std::vector<double> z;
    for (double v : w) z.push_back(model_value(over, v));
    const Fit poles =
        overdamped_as_poles(finish(Sample{w, z, {}}, solve_linear(Sample{w, z, {}}, over)), Sample{w, z, {}});
    ASSERT_EQ(poles.pairs.size(), 0u);
    ASSERT_EQ(poles.poles.size(), 2u);
    for (double v : w) EXPECT_NEAR(model_value(poles, v), model_value(over, v), 1e-9);
}

// The noise estimate on curves that defeat a plain RMS of differences: a
// resonance, uneven abscissae, repeated abscissae, an outlier.
TEST(Model, NoiseOfCurveIsTheNoiseWhateverTheSpacing) {
    const Pair p{0.0, 0.3, 1.0, 0.5};
    struct Case {
        const char* what;
        int repeats;   // each abscissa this many times
        bool uneven;   // abscissae drawn at random
        double spike;  // added to one point, in noise deviations
    };
    const Case cases[] = {
        {"even", 1, false, 0}, {"uneven", 1, true, 0}, {"each twice", 2, false, 0}, {"one outlier", 1, false, 60}};
    for (const auto& c : cases) {
        std::mt19937_64 gen(5);
        std::normal_distribution<double> noise(0.0, 0.002);
        std::uniform_real_distribution<double> place(-2.0, 2.0);
        std::vector<double> x;
        for (int i = 0; i < 300 / c.repeats; ++i) {
            const double lx =
                c.uneven ? place(gen) * std::log(10.0) : (-2.0 + 4.0 * i / (300 / c.repeats - 1)) * std::log(10.0);
            for (int r = 0; r < c.repeats; ++r) x.push_back(lx);
        }
        std::sort(x.begin(), x.end());
        std::vector<double> y;
        for (double v : x) y.push_back(pair_term(p, std::exp(v)) + noise(gen));
        y[150] += c.spike * 0.002;
        EXPECT_NEAR(noise_of_curve(x, y), 0.002, 0.0003) << c.what;
    }
}

TEST(Model, DecimalUnitIsTheLastDigitOfTheValues) {
    EXPECT_DOUBLE_EQ(decimal_unit(std::vector<double>{1.25, 3.75, 0.5, 2.25, 1.75}), 0.01);
    EXPECT_DOUBLE_EQ(decimal_unit(std::vector<double>{3.5e-3, 1.25e-3, 4.75e-3}), 1e-5);
    // Written in all their digits: a unit of about 1e-16 of the values.
    EXPECT_LT(decimal_unit(std::vector<double>{0.1 + 0.2, 1.0 / 3, 2.0 / 7}), 1e-15);
}

// The fit by variable projection: the truth of a noiseless curve, and a
// damping that the curve would take below 0 stays at its floor.
TEST(Model, SeparableFitKeepsDampingsAboveZero) {
    const std::vector<Pair> truth = {{std::log(0.05), 0.3, 0.9, -0.4}, {std::log(20.0), 0.12, -0.5, 0.7}};
    const auto w = grid(-3, 3, 240);
    std::vector<double> y;
    for (double v : w) y.push_back(0.3 + pair_term(truth[0], v) + pair_term(truth[1], v));
    const Fit f =
        fit_separable(Sample{w, y, {}}, with_pairs({{std::log(0.03), 0.5, 0, 0}, {std::log(40.0), 0.5, 0, 0}}),
                      {.max_iterations = 300, .tolerance = 1e-15});
    ASSERT_TRUE(f.ok);
    EXPECT_TRUE(f.stop == Stop::Converged || f.stop == Stop::NoDecrease) << stop_words(f.stop);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_NEAR(f.pairs[k].lw, truth[k].lw, 1e-7);
        EXPECT_NEAR(f.pairs[k].xi, truth[k].xi, 1e-7);
        EXPECT_NEAR(f.pairs[k].a, truth[k].a, 1e-7);
    }
    // A spike no stable pair makes: the fit ends with dampings at or above the floor.
    std::vector<double> spike;
    for (double v : w) spike.push_back(1 / (std::fabs(std::log(v / 2.0)) + 0.01));
    const Fit s = fit_separable(Sample{w, spike, {}}, with_pairs({{std::log(2.0), 0.3, 0, 0}}));
    ASSERT_TRUE(s.ok);
    EXPECT_GE(s.pairs[0].xi, SeparableOptions{}.xi_min);
}

// The in-process standard errors are those of the scatter of the fits over
// noise draws: pairs alone; a real pole and both out-of-band terms beside a
// pair; points weighted by 1/sigma with a noise proportional to |y|.
TEST(Model, StandardErrorsMatchTheScatterOfRepeatedFits) {
    struct Case {
        const char* what;
        Fit truth;
        bool relative;  // noise proportional to |y|, the fit weighted by 1/|y|
    };
    Fit pairs = with_pairs({{std::log(0.05), 0.3, 0.9, -0.4}, {std::log(20.0), 0.12, -0.5, 0.7}});
    pairs.c = 0.3;
    Fit mixed = with_pairs({{std::log(0.05), 0.3, 0.9, -0.4}});
    mixed.poles = {{std::log(10.0), 0.8}};
    mixed.c = 0.3;
    mixed.lower = mixed.upper = true;
    mixed.l = 0.05;
    mixed.u = -0.04;
    const Case cases[] = {{"pairs", pairs, false}, {"pair, pole and terms", mixed, false}, {"weighted", pairs, true}};
    for (const auto& c : cases) {
        const auto w = grid(-3, 3, 200);
        Fit truth = c.truth;
        truth.w_lo = w.front();
        truth.w_hi = w.back();
        std::mt19937_64 gen(9);
        std::normal_distribution<double> noise(0.0, 1.0);
        std::vector<double> predicted;
        std::vector<std::vector<double>> fitted;
        for (int draw = 0; draw < 200; ++draw) {
            std::vector<double> y, wt;
            for (double v : w) {
                const double clean = model_value(truth, v);
                const double sigma = c.relative ? 0.01 * std::fabs(clean) : 0.01;
                y.push_back(clean + sigma * noise(gen));
                if (c.relative) wt.push_back(1 / (0.01 * std::fabs(clean)));
            }
            const Sample sample{w, y, wt};
            const Fit f = fit_separable(sample, truth, {.max_iterations = 300, .tolerance = 1e-14});
            ASSERT_TRUE(f.ok) << c.what;
            if (draw == 0) predicted = standard_errors(sample, f);
            std::vector<double> p;
            for (const auto& q : f.pairs) p.insert(p.end(), {q.lw, q.xi, q.a, q.b});
            for (const auto& q : f.poles) p.insert(p.end(), {q.lw, q.a});
            p.push_back(f.c);
            if (f.lower) p.push_back(f.l);
            if (f.upper) p.push_back(f.u);
            fitted.push_back(p);
        }
        ASSERT_EQ(predicted.size(), truth.parameters()) << c.what;
        for (std::size_t j = 0; j < predicted.size(); ++j) {
            double mean = 0, var = 0;
            for (const auto& p : fitted) mean += p[j] / 200;
            for (const auto& p : fitted) var += (p[j] - mean) * (p[j] - mean) / 199;
            EXPECT_NEAR(std::sqrt(var) / predicted[j], 1.0, 0.15) << c.what << ", parameter " << j;
        }
    }
}

}  // namespace
