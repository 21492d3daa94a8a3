// The verdict of a run (gn_verdict): each of its tests on both sides of its
// threshold, the standard errors, the line on standard error; what the loop
// keeps for it (gn_iterate); the summary file's text.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "gnstep.h"
#include "scratch.h"
#include "summary.h"

namespace {

using pf::GnOutcome;
using pf::GnRun;

// The order ties names to values: index 1 of `fpar`, `step`, `variance` and `at_floor` is B. The
// two names are also the N in CHI2/(M - N).
const std::vector<std::string> kNames = {"A", "B"};

// Ten iterations of two parameters on 12 points: the final CHI2 is 10, so
// CHI2/(M - N) = 1 and a variance of 1e-4 gives a standard error of 0.01.
// The last iteration changed CHI2 by `change` of its value and took the step
// `step` (in standard errors) in B.
GnRun run(double change, double step) {
    GnRun r;
    r.niter = 10;
    r.last.k = 10;
    r.last.ratio = 1.0;
    // The last two entries are the CHI2 before and after the last iteration, and `change` is
    // relative to the earlier one. With -0.999 the earlier value is 10/0.001 = 10000, so CHI2 fell
    // to 0.001 of it. A `change` of -1 would divide by zero.
    r.chi2 = {500.0, 10.0 / (1.0 + change), 10.0};
    r.fpar = {1.0, 2.0};
    r.step = {0.0, step * 0.01};
    r.variance = {1e-4, 1e-4};
    return r;
}

// The default of 12 points gives M - N = 10, which the standard error of 0.01 in run() relies on.
// With another count `step` is no longer in standard errors.
pf::GnVerdict judge(const GnRun& r, int points = 12) { return pf::gn_verdict(r, kNames, points); }

// One run with the verdict expected of it. The run is held by value, so each case keeps its own
// copy of the variants built below.
struct Case {
    const char* what;
    GnRun run;
    int points;
    GnOutcome outcome;
    std::string reason;  // the first reason, or "" when not checked
};

TEST(GnVerdict, EachTestOnBothSidesOfItsThreshold) {
    // The expected texts spell out these limits: 1.01 * c printed as 0.000101 % means c is 1e-6,
    // and 1.01 * s printed as 0.0101 means s is 0.01. Changing either constant means rewriting
    // those texts.
    const double c = pf::kGnChi2Change, s = pf::kGnStepOfStderr;
    GnRun floor = run(0.0, 0.0);
    // A zero-based index, so 1 names B, and the reason quotes its value from `fpar`, 2.0.
    floor.at_floor = {1};
    GnRun shortened = run(0.0, 0.0);
    shortened.last.ratio = 0.999;
    GnRun frozen = run(0.0, 0.0);
    frozen.last.ratio = 0.0;
    GnRun tiny_ratio = run(0.0, 0.0);
    // Not zero, but small enough to be reported as a freeze, while the 0.999 above counts as a
    // shortened step.
    tiny_ratio.last.ratio = 1e-7;
    GnRun exact = run(0.5, 100.0);  // changes of a fit at the rounding level are not tested
    // The final CHI2 is 1e-25 of the data's sum of squares, so neither the fall by half nor the
    // long step in B counts.
    exact.chi2 = {1.0, 2e-25, 1e-25};
    exact.data_sum_squares = 1.0;
    // Copied after `data_sum_squares` is set, so the final CHI2 is 2e-24 of the same sum. CHI2
    // halves here too, but now the change is tested.
    GnRun not_exact = exact;
    not_exact.chi2 = {1.0, 4e-24, 2e-24};
    GnRun none = run(0.0, 0.0);
    // A run without iterations has just the starting CHI2, and neither a step nor a covariance;
    // the verdict must cope with the empty vectors.
    none.last = pf::GnIteration{};
    none.niter = 0;
    none.chi2 = {3.0};
    none.step.clear();
    none.variance.clear();
    GnRun failed = run(0.0, 0.0);
    failed.last.ier = -2;
    GnRun rank = run(0.0, 0.0);
    rank.last.ier = 1;
    GnRun nan = run(0.0, 0.0);
    nan.chi2.back() = std::numeric_limits<double>::quiet_NaN();
    GnRun inf_value = run(0.0, 0.0);
    inf_value.fpar[1] = std::numeric_limits<double>::infinity();

    // Only the first reason is compared, so the order of the reasons matters: "just above the
    // rounding level" also has a far too long step in B, yet CHI2 must be named first.
    const Case cases[] = {
        {"both tests just pass", run(-0.99 * c, 0.99 * s), 12, GnOutcome::Converged, ""},
        {"CHI2 fell a little too much", run(-1.01 * c, 0.0), 12, GnOutcome::NotConverged,
         "CHI2 fell 0.000101 % in the last iteration"},
        {"CHI2 rose a little too much", run(1.01 * c, 0.0), 12, GnOutcome::NotConverged,
         "CHI2 rose 0.000101 % in the last iteration"},
        {"CHI2 fell by more than 90 %", run(-0.999, 0.0), 12, GnOutcome::NotConverged,
         "CHI2 fell to 0.001 of its value in the last iteration"},
        {"a step a little too long", run(0.0, 1.01 * s), 12, GnOutcome::NotConverged,
         "the last step of B was 0.0101 standard errors"},
        {"a damping at its floor", floor, 12, GnOutcome::NotConverged,
         "B at its floor: the confinement kept the last step from taking it below a tenth of its value (now "
         "2.0000E+00)"},
        {"a step shortened by a bound", shortened, 12, GnOutcome::NotConverged,
         "the confinement shortened the last step (ratio 0.999): a bound holds the fit"},
        {"a step frozen", frozen, 12, GnOutcome::NotConverged, "the confinement froze the step (ratio 0)"},
        {"a step all but frozen", tiny_ratio, 12, GnOutcome::NotConverged,
         "the confinement froze the step (ratio 1.0E-07)"},
        {"an exact fit", exact, 12, GnOutcome::Converged, ""},
        {"just above the rounding level", not_exact, 12, GnOutcome::NotConverged,
         "CHI2 fell 50 % in the last iteration"},
        {"no standard errors: the steps are not tested", run(0.0, 1e6), 2, GnOutcome::Converged, ""},
        {"no iteration", none, 12, GnOutcome::Failed, "no iteration ran (NITER = 0)"},
        {"the last solve failed", failed, 12, GnOutcome::Failed,
         "the last solve returned IER = -2 (fewer points than parameters)"},
        {"a rank deficiency", rank, 12, GnOutcome::Failed,
         "the last solve returned IER = 1 (numerical rank 1 of 2 parameters: some cannot be told apart)"},
        {"CHI2 not finite", nan, 12, GnOutcome::Failed, "CHI2 is not a finite number"},
        {"a value not finite", inf_value, 12, GnOutcome::Failed, "B is not a finite number"},
    };
    for (const Case& k : cases) {
        const pf::GnVerdict v = judge(k.run, k.points);
        EXPECT_EQ(v.outcome, k.outcome) << k.what << ": " << (v.reasons.empty() ? "" : v.reasons[0]);
        // A converged run must give a reason too. Being an ASSERT, this ends the test before
        // `reasons[0]` is read from an empty vector.
        ASSERT_FALSE(v.reasons.empty()) << k.what;
        if (!k.reason.empty()) {
            EXPECT_EQ(v.reasons[0], k.reason) << k.what;
        }
    }
}

TEST(GnVerdict, StandardErrorsScaleTheCovarianceByTheReducedChiSquare) {
    GnRun r = run(0.0, 0.0);
    r.variance = {4e-4, 9e-2};
    r.chi2.back() = 25.0;  // 12 points, 2 parameters: CHI2/(M - N) = 2.5
    const pf::GnVerdict v = judge(r);
    ASSERT_TRUE(v.reduced_chi2);
    EXPECT_DOUBLE_EQ(*v.reduced_chi2, 2.5);
    ASSERT_TRUE(v.stderrs[0] && v.stderrs[1]);
    EXPECT_DOUBLE_EQ(*v.stderrs[0], std::sqrt(4e-4 * 2.5));
    EXPECT_DOUBLE_EQ(*v.stderrs[1], std::sqrt(9e-2 * 2.5));
    // None where M <= N, or where no covariance stands.
    const pf::GnVerdict m_le_n = judge(r, 2);
    EXPECT_FALSE(m_le_n.reduced_chi2);
    EXPECT_FALSE(m_le_n.stderrs[0] || m_le_n.stderrs[1]);
    // Without a covariance CHI2/(M - N) still stands, and `stderrs` keeps one empty entry per
    // parameter.
    r.variance.clear();
    const pf::GnVerdict no_cov = judge(r);
    EXPECT_TRUE(no_cov.reduced_chi2);
    EXPECT_FALSE(no_cov.stderrs[0] || no_cov.stderrs[1]);
}

TEST(GnVerdict, TheLineOnStandardError) {
    GnRun good = run(0.0, 0.0);
    good.chi2 = {5.0, 1.23454e-3, 1.23454e-3};
    EXPECT_EQ(judge(good, 41).line("polfit2", 41, "points"),
              "polfit2: converged after 10 iterations: CHI2 1.2345E-03 on 41 points, 2 parameters");
    // The earlier CHI2 is 10/0.969, about 10.32, so the fall to 10 is 3.1 % of it.
    EXPECT_EQ(judge(run(-0.031, 0.0)).line("polfit2", 12, "points"),
              "polfit2: not converged after 10 iterations: CHI2 fell 3.1 % in the last iteration");
    GnRun failed = run(0.0, 0.0);
    failed.last.ier = -2;
    EXPECT_EQ(judge(failed).line("polfitn", 12, "points"),
              "polfitn: failed: the last solve returned IER = -2 (fewer points than parameters)");
    GnRun one = run(0.0, 0.0);
    // `niter` is still 10, so the line takes its count from `last.k`, and the noun must turn
    // singular.
    one.last.k = 1;
    EXPECT_EQ(judge(one).line("polfit1", 7, "equations"),
              "polfit1: converged after 1 iteration: CHI2 1.0000E+01 on 7 equations, 2 parameters");
}

// y = P1 + P2*t through the points t = 1..4 of y = 1, 3, 4, 6, solved in one
// step from 0: the second iteration starts at the answer.
class Line final : public pf::GnModel {
public:
    // Called once before the loop, while the methods below fill the arrays later, so the system
    // must refer to these members. The object has to stay in place while it is in use.
    pf::GnSystem system() {
        return pf::GnSystem{1, 4, 2, a_, b_, v_, fpar_, dfpar_, {aa_, bb_, diagn_, x_, ipiv_, aux_}};
    }
    double start_residuals() override {
        for (int r = 1; r <= 4; ++r) b_[r - 1] = y_[r - 1] - fpar_[0] - fpar_[1] * r;
        return pf::sum_squares(b_, 1, 4);
    }
    // Row by row, the derivatives of the residual y - P1 - P2*t, not of the model: hence -1 and
    // -t.
    void fill_design() override {
        for (int r = 1; r <= 4; ++r) {
            a_[(r - 1) * 2] = -1.0;
            a_[(r - 1) * 2 + 1] = -r;
        }
    }
    // A ratio of 1 takes the full step, without which one solve would not reach the answer.
    double confinement() override { return 1.0; }
    // Same formula as start_residuals, but written to `v_`, so the residuals in `b_` that the step
    // was solved from are kept.
    double evaluate() override {
        for (int r = 1; r <= 4; ++r) v_[r - 1] = y_[r - 1] - fpar_[0] - fpar_[1] * r;
        return pf::sum_squares(v_, 1, 4);
    }
    double untraced_residuals() override { return evaluate(); }
    bool cut_needed(const pf::GnIteration& it) const override { return it.chi2 > it.chi2init; }
    // A fixed answer, whatever the fit does, so that the test can see it arrive in the run.
    std::vector<int> at_floor() const override { return {1}; }
    double data_sum_squares() const override { return pf::weighted_sum_squares(y_, ones_, 1, 4); }

private:
    double y_[4] = {1.0, 3.0, 4.0, 6.0}, ones_[4] = {1.0, 1.0, 1.0, 1.0};
    double a_[8] = {}, aa_[8] = {}, b_[4] = {}, bb_[4] = {}, v_[4] = {};
    // The zeros in `fpar_` are the starting point. The first CHI2 is therefore the data's own sum
    // of squares, 1 + 9 + 16 + 36 = 62.
    double fpar_[2] = {}, dfpar_[2] = {}, diagn_[2] = {}, x_[2] = {}, aux_[4] = {};
    int ipiv_[2] = {};
};

TEST(GnIterate, KeepsWhatTheVerdictNeeds) {
    Line line;
    pftest::TraceFile trace;
    const GnRun r = pf::gn_iterate(trace.out(), {"test", pf::RowTrace::List, pf::RowTrace::List, false, false}, line,
                                   line.system(), 2);
    EXPECT_EQ(r.niter, 2);
    EXPECT_EQ(r.iterations(), 2);
    // One entry more than the iterations: the start, then the CHI2 after each.
    ASSERT_EQ(r.chi2.size(), 3u);
    EXPECT_EQ(r.chi2[0], 62.0);          // CHI2INIT of the first iteration
    EXPECT_NEAR(r.chi2[1], 0.2, 1e-13);  // the least-squares line leaves 0.01 + 0.09 + 0.09 + 0.01
    EXPECT_NEAR(r.chi2[2], 0.2, 1e-13);
    ASSERT_EQ(r.fpar.size(), 2u);
    EXPECT_NEAR(r.fpar[0], -0.5, 1e-13);
    EXPECT_NEAR(r.fpar[1], 1.6, 1e-13);
    ASSERT_EQ(r.step.size(), 2u);  // the second step, from the answer: nothing
    EXPECT_NEAR(r.step[0], 0.0, 1e-13);
    EXPECT_NEAR(r.step[1], 0.0, 1e-13);
    ASSERT_EQ(r.variance.size(), 2u);  // (J'J)^-1 = [[30, -10], [-10, 4]] / 20
    // These are not yet scaled by CHI2/(M - N), here 0.2/2 = 0.1; gn_verdict does that.
    EXPECT_NEAR(r.variance[0], 1.5, 1e-13);
    EXPECT_NEAR(r.variance[1], 0.2, 1e-13);
    EXPECT_EQ(r.at_floor, std::vector<int>{1});
    EXPECT_EQ(r.data_sum_squares, 62.0);
}

TEST(Summary, HoldsEveryKeyOfItsReaders) {
    GnRun r = run(-1e-9, 0.0);
    // The second variance cannot give a standard error, and JSON has no way to write a NaN. The
    // verdict must still be "converged".
    r.variance = {1e-4, std::numeric_limits<double>::quiet_NaN()};
    const pf::SummaryInput in{.program = "polfit2",
                              .covariance_file = "covar.id2",
                              .names = kNames,
                              .points = 12,
                              .window = {3, 14},
                              .run = &r,
                              .extra = [](nlohmann::ordered_json& j) { j["pairs"] = nlohmann::ordered_json::array(); }};
    // Judged with the same names and points as the summary input, so the text and the verdict
    // describe one fit.
    const pf::GnVerdict v = pf::gn_verdict(r, in.names, in.points);
    const std::string text = pf::summary_text(in, v);
    const nlohmann::json j = nlohmann::json::parse(text);
    EXPECT_EQ(j.at("program"), "polfit2");
    EXPECT_EQ(j.at("iterations"), 10);
    EXPECT_EQ(j.at("chi2").size(), 3u);
    EXPECT_EQ(j.at("chi2")[0], 500.0);
    EXPECT_EQ(j.at("points"), 12);
    ASSERT_EQ(j.at("parameters").size(), 2u);
    EXPECT_EQ(j.at("parameters")[0].at("name"), "A");
    EXPECT_EQ(j.at("parameters")[0].at("value"), 1.0);
    EXPECT_DOUBLE_EQ(j.at("parameters")[0].at("stderr").get<double>(), 0.01);
    EXPECT_TRUE(j.at("parameters")[1].at("stderr").is_null());  // a variance that is not a number
    // 10/(12 - 2) is exact, so plain equality will do.
    EXPECT_EQ(j.at("reduced_chi2"), 1.0);
    EXPECT_EQ(j.at("verdict"), "converged");
    EXPECT_EQ(j.at("reasons"), v.reasons);
    EXPECT_EQ(j.at("nump"), 2);
    EXPECT_EQ(j.at("covariance_file"), "covar.id2");
    EXPECT_EQ(j.at("window").at("first"), 3);
    EXPECT_EQ(j.at("last_iteration").at("ier"), 0);
    EXPECT_TRUE(j.at("pairs").is_array());
}

}  // namespace
