// The shared Gauss-Newton iteration and its pieces, on a straight line
// y = P1 + P2*t: the trace of each style, the least-squares step, the cut
// limit and the acceptance tests, a failed solve, the unscaled covariance,
// and the spellings of the cut and the step that give the same doubles.
#include "gnstep.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scratch.h"

namespace {

using pf::GnIteration;
using pf::Output;

using Trace = pftest::TraceFile;
using pftest::count_lines;

// A line P1 + P2*t through the points t = 1..m (rows `first`..), with rules
// that a test may replace: the confinement factor, the acceptance test, and
// an offset added to every evaluated chi-square (to force cuts).
class Line final : public pf::GnModel {
public:
    Line(std::vector<double> y, int first = 1) : y_(std::move(y)), first_(first) {}

    // The system holds pointers to this object's arrays, so the line must outlive it and stay
    // where it is. Two values with first = 3 give rows 3 to 4; the 2 is the number of parameters.
    pf::GnSystem system() {
        const int last = first_ + static_cast<int>(y_.size()) - 1;
        return pf::GnSystem{first_, last, 2, a_, b_, v_, fpar_, dfpar_, arrays()};
    }

    double start_residuals() override {
        ++starts;
        // b_ and v_ are indexed by the absolute row number less one, while the design matrix below
        // is packed from its first row. For first_ = 3 the first residual is b_[2] but its design
        // row starts at a_[0].
        for (int r = first_; r < first_ + rows(); ++r) b_[r - 1] = residual(r);
        return pf::sum_squares(b_, first_, first_ + rows() - 1) + offset_at_start;
    }
    void fill_design() override {
        for (int r = first_; r < first_ + rows(); ++r) {
            // The rows hold the derivatives of the residual y - P1 - P2*t, hence the minus signs,
            // with the two columns side by side.
            a_[(r - first_) * 2] = -1.0;
            a_[(r - first_) * 2 + 1] = -t(r);
        }
    }
    double confinement() override { return ratio; }
    void parameters_moved() override { ++moves; }
    // Writes v_ and leaves b_ alone, so the residuals of the start stay apart from those of the
    // trial parameters.
    double evaluate() override {
        for (int r = first_; r < first_ + rows(); ++r) v_[r - 1] = residual(r);
        return pf::sum_squares(v_, first_, first_ + rows() - 1) + offset;
    }
    double untraced_residuals() override { return evaluate(); }
    // Both rules use a strict comparison, so an equal chi-square stands. The previous-value rule
    // must skip iteration 1: chi2_before is 0 there, and any positive chi-square would count as
    // worse.
    bool cut_needed(const GnIteration& it) const override {
        return previous_rule ? it.k > 1 && it.chi2 > it.chi2_before : it.chi2 > it.chi2init;
    }
    void iteration_done(const GnIteration& it) override { done.push_back(it); }
    // The number of moves is stored with the parameters so that a test can tell whether the call
    // came after the last cut.
    void step_accepted() override { accepted.push_back({fpar_[0], fpar_[1], moves}); }

    double* fpar() { return fpar_; }
    double* dfpar() { return dfpar_; }
    double* a() { return a_; }
    double* v() { return v_; }
    double* b() { return b_; }

    double ratio = 1.0;
    double offset = 0.0;           // added to CHI2
    double offset_at_start = 0.0;  // added to CHI2INIT
    bool previous_rule = false;    // polfit1's test: the previous CHI2, never in iteration 1
    int starts = 0, moves = 0;
    std::vector<GnIteration> done;
    struct Accepted {
        double p1, p2;
        int moves;  // parameters_moved calls before it
    };
    std::vector<Accepted> accepted;  // a step_accepted call each

private:
    int rows() const { return static_cast<int>(y_.size()); }
    // The abscissa starts at 1 whatever the first row number: rows 3 and 4 have t = 1 and 2.
    double t(int r) const { return static_cast<double>(r - first_ + 1); }
    double residual(int r) const { return y_[static_cast<std::size_t>(r - first_)] - fpar_[0] - fpar_[1] * t(r); }
    pf::GnArrays arrays() { return pf::GnArrays{aa_, bb_, diagn_, x_, ipiv_, aux_}; }

    std::vector<double> y_;
    int first_;
    // Room for 32 rows of two columns. As b_ and v_ use absolute row numbers, the last row, not
    // the count of rows, must stay within 32.
    double a_[64] = {}, aa_[64] = {}, b_[32] = {}, bb_[32] = {}, v_[32] = {};
    double fpar_[2] = {}, dfpar_[2] = {}, diagn_[2] = {}, x_[2] = {}, aux_[4] = {};
    int ipiv_[2] = {};
};

const pf::GnTrace kFormatted{.program = "test",
                             .matrix = pf::RowTrace::Formatted,
                             .rhs = pf::RowTrace::Formatted,
                             .linear_residuals = true,
                             .step_before_confinement = true};
const pf::GnTrace kList{.program = "test",
                        .matrix = pf::RowTrace::List,
                        .rhs = pf::RowTrace::List,
                        .linear_residuals = false,
                        .step_before_confinement = false};

TEST(GnIteration, OneStepReachesTheLeastSquaresLineAndItsCovariance) {
    Line line({1.0, 3.0, 4.0, 6.0});
    Trace trace;
    const auto s = line.system();
    // The last two arguments are the iteration number and the chi-square before it, which is 0 for
    // a first iteration.
    const GnIteration it = pf::gn_iteration(trace.out(), kFormatted, line, s, 1, 0.0);
    EXPECT_TRUE(it.step_taken());
    EXPECT_EQ(it.ncutstep, 0);
    EXPECT_EQ(it.ratio, 1.0);
    // Least squares through (1,1), (2,3), (3,4), (4,6): P1 = -0.5, P2 = 1.6.
    EXPECT_NEAR(line.fpar()[0], -0.5, 1e-14);
    EXPECT_NEAR(line.fpar()[1], 1.6, 1e-14);
    EXPECT_EQ(line.dfpar()[0], line.fpar()[0]);  // from zero
    EXPECT_NEAR(it.chi2, it.chi2l, 1e-13);       // the model is linear
    // The parameters start at zero, so the first residuals are the data themselves.
    EXPECT_EQ(it.chi2init, 1.0 + 9.0 + 16.0 + 36.0);
    // (J'J)^-1 of the columns -1, -t: [[30, -10], [-10, 4]] / 20.
    EXPECT_NEAR(line.a()[0], 1.5, 1e-14);
    EXPECT_NEAR(line.a()[1], -0.5, 1e-14);
    EXPECT_NEAR(line.a()[2], -0.5, 1e-14);
    EXPECT_NEAR(line.a()[3], 0.2, 1e-14);
    // One move means the full step was evaluated once and not cut.
    EXPECT_EQ(line.moves, 1);
}

TEST(GnIteration, FormattedTraceInOrder) {
    Line line({1.0, 3.0, 4.0});
    Trace trace;
    pf::gn_iteration(trace.out(), kFormatted, line, line.system(), 1, 0.0);
    const auto l = trace.lines();
    const std::vector<std::string> heads = {" DIAGN",
                                            "  1.  1.",
                                            "  MATRICE A",
                                            "   1  -0.10000E+01 -0.10000E+01",
                                            "   2  -0.10000E+01 -0.20000E+01",
                                            "   3  -0.10000E+01 -0.30000E+01",
                                            " B ",
                                            "  0.10000E+01  0.30000E+01  0.40000E+01",
                                            " IER 0",
                                            " V from linear minimization"};
    // The size is asserted first because the loop and the lines after it index the trace directly.
    ASSERT_GT(l.size(), heads.size());
    for (std::size_t k = 0; k < heads.size(); ++k) EXPECT_EQ(l[k], heads[k]) << k;
    EXPECT_EQ(l[11], " DFPAR avant confinement");
    EXPECT_EQ(l[13], " DFPAR");
    EXPECT_EQ(l[15], " FPAR ");
    EXPECT_EQ(l[17], " CHI2, CHI2INIT, CHI2L ");
    EXPECT_EQ(l[19], " V");
    EXPECT_EQ(l[21], " COVARIANCE");
    EXPECT_EQ(l.size(), 24u);
}

TEST(GnIteration, ListTraceOfTheRowsAndTheRightHandSideWithoutTheOptionalRecords) {
    Line line({1.0, 3.0}, 3);  // rows 3 and 4
    Trace trace;
    pf::gn_iteration(trace.out(), kList, line, line.system(), 1, 0.0);
    const auto l = trace.lines();
    ASSERT_GE(l.size(), 7u);
    EXPECT_EQ(l[2], "  MATRICE A");
    // The label is the absolute row number, 3, while the second column is -t = -1 for the first
    // point.
    EXPECT_EQ(l[3], " 3 -1. -1.");
    EXPECT_EQ(l[4], " 4 -1. -2.");
    EXPECT_EQ(l[5], " B   1.  3.");
    EXPECT_EQ(l[6], " IER 0");
    EXPECT_EQ(l[7], " DFPAR");
    EXPECT_EQ(count_lines(l, " V from linear minimization"), 0);
    EXPECT_EQ(count_lines(l, " DFPAR avant confinement"), 0);
}

TEST(GnIteration, AtMostFiveCutsEachToAThird) {
    Line line({1.0, 3.0, 4.0, 6.0});
    line.ratio = 0.5;
    // The start chi-square is 62, so no cut can bring the shifted value below it and the iteration
    // runs into its limit.
    line.offset = 1e6;  // every evaluation is worse than the start
    Trace trace;
    const GnIteration it = pf::gn_iteration(trace.out(), kFormatted, line, line.system(), 1, 0.0);
    const auto l = trace.lines();
    // The last cut is kept although its chi-square is still above the start: the limit ends the
    // search, it does not undo the step.
    EXPECT_EQ(it.ncutstep, pf::kMaxCuts);
    EXPECT_EQ(count_lines(l, " CUTSTEP"), 5);
    EXPECT_EQ(count_lines(l, " DFPAR"), 6);  // the step and five cuts evaluated
    EXPECT_EQ(line.moves, 6);
    // The confined step was half the least-squares one; a 243rd of it stays.
    EXPECT_NEAR(line.fpar()[1], 1.6 * 0.5 / 243.0, 1e-15);
    EXPECT_NEAR(line.dfpar()[1], 1.6 * 0.5 / 243.0, 1e-15);
    // Once, after the last cut, at the parameters that stand.
    ASSERT_EQ(line.accepted.size(), 1u);
    EXPECT_EQ(line.accepted[0].moves, 6);
    EXPECT_EQ(line.accepted[0].p1, line.fpar()[0]);
    EXPECT_EQ(line.accepted[0].p2, line.fpar()[1]);
}

TEST(GnIteration, AnEqualOrLowerChiSquareStands) {
    Line line({2.0, 2.0});
    line.offset_at_start = 0.0;
    // The start residuals are 2 and 2, so CHI2INIT is 4 + 4. The test pins the boundary: with >=
    // in place of > this step would be cut.
    line.offset = 8.0;  // the exact fit leaves 0: CHI2 = 8 = CHI2INIT
    Trace trace;
    const GnIteration it = pf::gn_iteration(trace.out(), kList, line, line.system(), 1, 0.0);
    EXPECT_EQ(it.chi2, it.chi2init);
    EXPECT_EQ(it.ncutstep, 0);
}

TEST(GnIterate, ThePreviousChiSquareRuleNeverCutsTheFirstStep) {
    Line line({1.0, 3.0, 4.0, 6.0});
    line.previous_rule = true;
    // The first step ends near 1000000.2 against a start of 62, which the default rule would cut.
    line.offset = 1e6;
    Trace trace;
    const GnIteration last = pf::gn_iterate(trace.out(), kList, line, line.system(), 2).last;
    ASSERT_EQ(line.done.size(), 2u);
    EXPECT_EQ(line.done[0].ncutstep, 0);
    EXPECT_EQ(line.done[0].chi2_before, 0.0);
    // Iteration 2 is tested against the CHI2 that iteration 1 left: the same
    // line and offset give the same CHI2, which stands.
    EXPECT_EQ(line.done[1].chi2_before, line.done[0].chi2);
    EXPECT_EQ(line.done[1].ncutstep, 0);
    EXPECT_EQ(last.k, 2);
    EXPECT_TRUE(last.left_covariance());
}

TEST(GnIterate, NoIterationLeavesNoCovariance) {
    Line line({1.0, 2.0});
    Trace trace;
    const GnIteration last = pf::gn_iterate(trace.out(), kList, line, line.system(), 0).last;
    // k = 0 marks that no iteration ran, and start_residuals was not called either.
    EXPECT_EQ(last.k, 0);
    EXPECT_FALSE(last.left_covariance());
    EXPECT_EQ(line.starts, 0);
    EXPECT_TRUE(trace.lines().empty());
}

TEST(GnIterate, NoIterationLeavesTheResidualsAtTheStartValues) {
    Line line({1.0, 2.0}, 3);
    line.fpar()[0] = 0.5;
    Trace trace;
    // A negative count is treated like zero. The run still evaluates the residuals once, so v and
    // chi2 describe the start parameters and do not hold stale values.
    const pf::GnRun run = pf::gn_iterate(trace.out(), kList, line, line.system(), -2);
    EXPECT_EQ(run.chi2, std::vector<double>{2.5});  // 0.5^2 + 1.5^2
    // Row 3 is element 2: the indices follow the absolute row numbers.
    EXPECT_EQ(line.v()[2], 0.5);
    EXPECT_EQ(line.v()[3], 1.5);
    EXPECT_EQ(run.fpar, (std::vector<double>{0.5, 0.0}));
    EXPECT_TRUE(trace.lines().empty());
}

TEST(GnIterate, AFailedSolveTakesNoStepAndKeepsTheStartResiduals) {
    Line line({5.0});  // one row, two columns: the solve reports M < N
    line.fpar()[0] = 1.0;
    // A stale value that must be replaced, since no trial parameters are evaluated after a failed
    // solve.
    line.v()[0] = 99.0;
    Trace trace;
    // The warnings go to standard error, apart from the trace, so they are captured separately.
    testing::internal::CaptureStderr();
    const GnIteration last = pf::gn_iterate(trace.out(), kFormatted, line, line.system(), 2).last;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "test: warning: iteration 1: the least-squares solve returned IER = -2; no step taken\n"
              "test: warning: iteration 2: the least-squares solve returned IER = -2; no step taken\n");
    EXPECT_EQ(last.ier, -2);
    EXPECT_FALSE(last.left_covariance());
    // Without a step the chi-square at the end is the one at the start, (5 - 1)^2 = 16, and
    // iteration 2 receives it as chi2_before.
    EXPECT_EQ(last.chi2_after(), last.chi2init);
    EXPECT_EQ(line.done.size(), 2u);
    EXPECT_EQ(line.done[1].chi2_before, 16.0);
    EXPECT_EQ(line.fpar()[0], 1.0);
    EXPECT_EQ(line.v()[0], 4.0);  // the residual at the unchanged parameters
    EXPECT_EQ(line.moves, 0);
    EXPECT_TRUE(line.accepted.empty());  // no step, nothing accepted
    const auto l = trace.lines();
    ASSERT_FALSE(l.empty());
    // The trace ends at the solver's code: no step, chi-square or covariance record follows.
    EXPECT_EQ(l.back(), " IER -2");
}

TEST(GnCovariance, UnscaledByBothColumnScales) {
    double a[4] = {8.0, 6.0, 6.0, 18.0};
    double diagn[2] = {2.0, 3.0};
    // Just a and diagn are given; the null pointers make the test crash if the covariance step
    // starts to use another array.
    pf::GnSystem s{.first = 1,
                   .last = 2,
                   .n = 2,
                   .a = a,
                   .b = nullptr,
                   .v = nullptr,
                   .fpar = nullptr,
                   .dfpar = nullptr,
                   .work = pf::GnArrays{
                       .aa = nullptr, .bb = nullptr, .diagn = diagn, .x = nullptr, .ipiv = nullptr, .aux = nullptr}};
    Trace trace;
    pf::gn_covariance(trace.out(), s);
    // Element (i, j) is divided by the scales of both its row and its column: 8 / (2*2), 6 / (2*3)
    // and 18 / (3*3).
    EXPECT_EQ(a[0], 2.0);
    EXPECT_EQ(a[1], 1.0);
    EXPECT_EQ(a[2], 1.0);
    EXPECT_EQ(a[3], 2.0);
    const auto l = trace.lines();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0], " COVARIANCE");
    EXPECT_EQ(l[1], "  0.20000E+01  0.10000E+01");
}

// The spellings of the cut and of the step in the programs' descriptions give
// the same doubles as the pieces, on values of every size and sign.
TEST(GnCut, EverySpellingOfTheCutAndTheStepGivesTheSameDoubles) {
    // A fixed seed draws the same values in every run of one build, so a failing pair can be
    // reproduced.
    std::mt19937_64 gen(15);
    std::uniform_real_distribution<double> mant(-1.0, 1.0);
    std::uniform_int_distribution<int> expo(-300, 300);
    Trace trace;
    for (int n = 0; n < 20000; ++n) {
        const double f = std::ldexp(mant(gen), expo(gen));
        const double d = std::ldexp(mant(gen), expo(gen) / 4);
        double fpar[1] = {f};
        double dfpar[1] = {d};
        // last = 0 below first = 1 gives an empty range of rows; the cut works on the parameters
        // alone.
        pf::GnSystem s{1, 0, 1, nullptr, nullptr, nullptr, fpar, dfpar, pf::GnArrays{}};
        int cuts = 0;
        // f already contains the step d, so the cut takes back two thirds of it. With f = 10 and d
        // = 3 the parameter becomes 8 and the remaining step 1, as if 1 had been added to the
        // start value 7.
        pf::gn_cut(trace.out(), s, cuts);
        // Doubling and changing a sign are exact in binary, so both spellings round just at the
        // division and at the final sum. Writing d / 3 * 2 would still round once, but d * (2.0 /
        // 3) would round differently.
        const double a = f - d * 2 / 3;
        const double b = (2.0 * d) / (-3.0) + f;
        // Comparing bytes also tells +0 from -0, which == treats as equal.
        EXPECT_EQ(std::memcmp(&fpar[0], &a, sizeof a), 0) << f << " " << d;
        EXPECT_EQ(std::memcmp(&fpar[0], &b, sizeof b), 0) << f << " " << d;
        EXPECT_EQ(dfpar[0], d / 3);

        const double x = std::ldexp(mant(gen), expo(gen));
        const double g = std::ldexp(mant(gen), expo(gen) / 4);
        double xs[1] = {x}, diagn[1] = {g}, step[1] = {0.0};
        pf::GnSystem t{.first = 1,
                       .last = 0,
                       .n = 1,
                       .a = nullptr,
                       .b = nullptr,
                       .v = nullptr,
                       .fpar = nullptr,
                       .dfpar = step,
                       .work = pf::GnArrays{
                           .aa = nullptr, .bb = nullptr, .diagn = diagn, .x = xs, .ipiv = nullptr, .aux = nullptr}};
        pf::gn_step(trace.out(), t, false);
        // The solution belongs to scaled columns, so dividing by the scale restores the
        // parameter's unit. The sign turns because the design holds derivatives of the residual: x
        // = 6 with scale 3 is a step of -2.
        const double c = -(x / g);
        EXPECT_EQ(std::memcmp(&step[0], &c, sizeof c), 0) << x << " " << g;
    }
}

}  // namespace
