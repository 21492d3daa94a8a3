// chi2min and the N-pair confinement: the confinement, the start steps, a
// TC-only fit, a one-pair recovery, a failed solve and the curves.
#include "chi2min.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "funcnorm.h"
#include "gnstep.h"
#include "scratch.h"

namespace {

using pf::FitState;
using pf::Output;

using pftest::count_lines;
using pftest::file_lines;
using TempFiles = pftest::ScratchDir;

// ---- confinement ----------------------------------------------------------

struct ConfineCase {
    // Names the case in the failure message.
    const char* what;
    int code;  // with IPP = 1: 3 a position, 4 a damping, 1 an amplitude
    // Current position and damping of the one pair, from which the step starts.
    double trho, txi;
    // Ends of the interval allowed for the position, in single precision as Bounds takes them; the
    // damping rows give the same results whatever stands here.
    float z1, z2;
    // Proposed change of the parameter that the code selects.
    double step;
    // Expected factor on the whole step. The value 0.45 also serves as a marker: the loop below
    // replaces it by the exact double.
    double ratio;
};

TEST(Confine, ExamplesOfPositionsAndDampings) {
    const ConfineCase cases[] = {
        {"position step inside the interval", 3, 1.0, 1.0, 0.0f, 1.5f, 0.25, 1.0},
        {"position step beyond z2 by twice", 3, 1.0, 1.0, 0.0f, 1.5f, 1.0, 0.5},
        {"position step below z1", 3, 1.0, 1.0, 0.5f, 1.5f, -2.0, 0.25},
        {"position above z2 with a positive step", 3, 2.0, 1.0, 0.0f, 1.5f, 1.0, -0.5},
        {"zero position step", 3, 1.0, 1.0, 0.0f, 1.5f, 0.0, 1.0},
        {"damping falling by twice itself", 4, 1.0, 1.0, 0.0f, 1.5f, -2.0, 0.45},
        {"damping growing", 4, 1.0, 1.0, 0.0f, 1.5f, 5.0, 1.0},
        {"damping falling a little", 4, 1.0, 1.0, 0.0f, 1.5f, -0.5, 1.0},
        {"amplitude step is never confined", 1, 1.0, 1.0, 0.0f, 1.5f, -1e9, 1.0},
    };
    // Declared before the stream that writes into it, so it is destroyed after that stream.
    TempFiles tmp;
    Output out = Output::open(tmp.path("trace"), pf::kNineDigitStyle);
    for (const ConfineCase& c : cases) {
        const int ifpar[] = {c.code};
        const double trho[] = {c.trho};
        const double txi[] = {c.txi};
        const float z1[] = {c.z1};
        const float z2[] = {c.z2};
        // The second entry is the step of the constant, which has no code in ifpar; this is why
        // Bounds is given 2 parameters for one code.
        const double dfpar[] = {c.step, 0.0};
        const pf::Bounds b{1, ifpar, 2, trho, txi, z1, z2};
        // The damping bound uses 0.9f widened to double, so the exact factor is slightly below
        // 0.45 and the literal would fail the equality test.
        const double want = c.code == 4 && c.ratio == 0.45 ? -(1.0 * static_cast<double>(0.9f)) / -2.0 : c.ratio;
        EXPECT_EQ(pf::npair_confinement(out, b, dfpar, true), want) << c.what;
    }
    out.close();
}

// Follows one factor from the confinement into gn_apply, which scales the whole step by it and
// adds it to the parameters: the damping goes from 1 to about 1 - 0.45 * 2 = 0.1, and the constant
// from 0 to about 0.45 * 3 = 1.35.
TEST(Confine, DampingBoundUsesTheSinglePrecisionNineTenths) {
    TempFiles tmp;
    Output out = Output::open(tmp.path("trace"), pf::kNineDigitStyle);
    const int ifpar[] = {4};
    const double trho[] = {0.0};
    const double txi[] = {1.0};
    const float z[] = {0.0f};
    // The first entry is the same damping as txi: the confinement reads it from Bounds, gn_apply
    // changes it here, so the two must agree.
    double fpar[] = {1.0, 0.0};
    double dfpar[] = {-2.0, 3.0};
    const double ratio = pf::npair_confinement(out, pf::Bounds{1, ifpar, 2, trho, txi, z, z}, dfpar, true);
    out.close();
    EXPECT_EQ(ratio, 0.4499999880790710449);  // 0.8999999761581421 / 2
    EXPECT_NE(ratio, 0.45);
    const pf::GnSystem sys{1, 0, 2, nullptr, nullptr, nullptr, fpar, dfpar, pf::GnArrays{}};
    pf::gn_apply(sys, ratio);
    EXPECT_NEAR(fpar[0], 0.1, 1e-7);   // the damping falls to about a tenth
    // gn_apply also leaves the scaled step in dfpar, so the array no longer holds the step that
    // was proposed.
    EXPECT_EQ(dfpar[1], ratio * 3.0);  // the constant shares the factor
    EXPECT_EQ(fpar[1], ratio * 3.0);
}

// The factor is a running minimum over the codes in order, and each " ratio " record shows its
// value so far. It goes 1, then 0.5 at the first position and 0.25 at the second; the damping that
// alone would allow 0.45 leaves it at 0.25.
TEST(Confine, SmallestFactorWinsAndEveryCodeIsTraced) {
    // IPP = 2: amplitudes 1..4, positions 5, 6, dampings 7, 8.
    const int ifpar[] = {1, 2, 3, 4, 5, 6, 7, 8};
    const double trho[] = {1.0, 3.0};
    const double txi[] = {0.5, 0.8};
    const float z1[] = {0.0f, 2.0f};
    const float z2[] = {1.5f, 4.0f};
    // TRHO(1) +1 (factor 0.5), TRHO(2) -4 (factor 0.25), TXI(1) -1 (factor 0.45), TXI(2) +1.
    const double dfpar[] = {9, 9, 9, 9, 1.0, -4.0, -1.0, 1.0, 9};
    TempFiles tmp;
    const std::string path = tmp.path("trace");
    Output out = Output::open(path, pf::kNineDigitStyle);
    const double ratio = pf::npair_confinement(out, pf::Bounds{2, ifpar, 9, trho, txi, z1, z2}, dfpar, true);
    out.close();
    EXPECT_EQ(ratio, 0.25);
    const auto lines = file_lines(path);
    // 8 " ratio " records (one per code) and 2 position records before them.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "  ratio   1.");
    // Records 0 to 3 belong to the four amplitudes, so the first position record is number 4. It
    // comes before the " ratio " record of its own code and already shows the reduced factor.
    EXPECT_EQ(lines[4], "  ratio,kpp,z2(kpp),trho(kpp),drho   0.5 1  1.5  1.  1.");
    EXPECT_EQ(lines[5], "  ratio   0.5");
    // Here the lower bound cuts the step: 3 - 4 = -1 lies below z1 = 2, giving (2 - 3) / -4 =
    // 0.25. The record prints z2 all the same.
    EXPECT_EQ(lines[6], "  ratio,kpp,z2(kpp),trho(kpp),drho   0.25 2  4.  3. -4.");
    EXPECT_EQ(lines[7], "  ratio   0.25");
    EXPECT_EQ(lines[9], "  ratio   0.25");
}

// The last argument switches the position records alone; the factor, 0.5 / 1, is still computed
// and traced.
TEST(Confine, WithoutPositionTraceOnlyTheRatioRecords) {
    const int ifpar[] = {3};
    const double trho[] = {1.0};
    const double txi[] = {1.0};
    const float z1[] = {0.0f};
    const float z2[] = {1.5f};
    const double dfpar[] = {1.0, 0.0};
    TempFiles tmp;
    const std::string path = tmp.path("trace");
    Output out = Output::open(path, pf::kNineDigitStyle);
    EXPECT_EQ(pf::npair_confinement(out, pf::Bounds{1, ifpar, 2, trho, txi, z1, z2}, dfpar, false), 0.5);
    out.close();
    const auto lines = file_lines(path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "  ratio   0.5");
}

// ---- chi2min --------------------------------------------------------------

// One pair at TRHO = 0.5, TXI = 0.4 with raw amplitudes 2 and 1.5, TC = 0.3,
// on 20 points x = -3 .. 3.65; window 1..20 unless changed.
constexpr double kTrho = 0.5, kTxi = 0.4, kTq1 = 2.0, kTq2 = 1.5, kTc = 0.3;

// The constant plus two terms over a common denominator, with the second amplitude multiplied by
// exp(x). At x = 0.5 the cosh is 1, the denominator 2 * 1.6487 * 1.4 = 4.616, and the value 0.3 +
// 0.433 + 0.536 = 1.269.
double one_pair_model(double x) {
    const double den = 2 * std::exp(x) * (std::cosh(x - kTrho) + kTxi);
    return kTc + kTq1 / den + kTq2 * std::exp(x) / den;
}

// Data without noise, so the true parameters leave zero residuals. The fit parameters are not set
// here: each test writes the start values it needs.
std::unique_ptr<FitState> one_pair_data() {
    auto s = std::make_unique<FitState>();
    s->ipar = 1;
    // First point of the window, last point and their number, counted from 1; the arrays are
    // therefore indexed with i - 1.
    s->idata = pf::IData{1, 20, 20};
    for (int i = 1; i <= 20; ++i) {
        const double x = -3.0 + 0.35 * (i - 1);
        s->data2bf.x[i - 1] = x;
        s->data2bf.y[i - 1] = one_pair_model(x);
        // Unit errors give every point the same weight, which the mean and the 1/20 expected in
        // the constant-only test depend on.
        s->data2bf.sig[i - 1] = 1.0;
    }
    // The interval holds the true position 0.5 and the starts used in these tests, from -0.9 to
    // 0.9.
    s->dataint.z1[0] = -1.0f;
    s->dataint.z2[0] = 2.0f;
    return s;
}

// Owns what a chi2min call needs besides the FitState. The member order matters: the initialisers
// run in declaration order, and trace needs trace_path, which needs tmp. The work area lives
// across calls, so a test can inspect it after the last one.
struct FitRun {
    TempFiles tmp;
    std::string trace_path = tmp.path("trace");
    Output trace = Output::open(trace_path, pf::kNineDigitStyle);
    // Null pointers, so no curve is written until a test puts a stream in.
    pf::CurveStreams curves{};
    std::unique_ptr<pf::Chi2minWork> work = std::make_unique<pf::Chi2minWork>();

    void chi2min(FitState& s, const int* ifpar, int npf, int niter) {
        // The name "test" appears at the head of the warnings on stderr.
        pf::chi2min(s, *work, ifpar, npf, niter, pf::Chi2minIo{trace, curves, "test"});
    }
    // Closes the trace before reading it back, so it has to come after the last chi2min call of
    // the run.
    std::vector<std::string> trace_lines() {
        trace.close();
        return file_lines(trace_path);
    }
};

TEST(Chi2min, NoIterationRunsOnlyTheStartSteps) {
    auto s = one_pair_data();
    s->par.tq[0] = kTq1;
    s->par.tq[1] = kTq2;
    s->par.trho[0] = kTrho;
    s->par.txi[0] = kTxi;
    s->par.tc = 0.1;
    // Copied first because chi2min works on s->par itself.
    const pf::Par before = s->par;
    FitRun run;
    const int ifpar[] = {1, 2, 3, 4};
    run.chi2min(*s, ifpar, 5, 0);
    const auto lines = run.trace_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("  Tqp  ", 0), 0u) << lines[0];
    for (int j = 0; j < 2; ++j) {
        // The start steps derive the normalised amplitude from the raw one with the root of the
        // norm; the raw one stays as it was.
        EXPECT_EQ(s->par.tqp[j], std::sqrt(s->deriv.fn[j]) * before.tq[j]);
        EXPECT_EQ(s->par.tq[j], before.tq[j]);
    }
    EXPECT_EQ(s->par.trho[0], before.trho[0]);
    EXPECT_EQ(s->par.txi[0], before.txi[0]);
    EXPECT_EQ(s->par.tc, before.tc);
    // fpar follows the codes: two amplitudes, position, damping, and the constant last, at index
    // 4.
    EXPECT_EQ(s->parfit.fpar[2], kTrho);
    EXPECT_EQ(s->parfit.fpar[4], 0.1);
    // The pair is exact and only TC is off, so each residual is 0.3 - 0.1 = 0.2.
    for (int i = 1; i <= 20; ++i) EXPECT_NEAR(s->fit.v[i - 1], kTc - 0.1, 1e-12);
    // Without an iteration there is no solve and hence no covariance.
    EXPECT_EQ(run.work->covariance_rows, 0);
}

// The model is linear in TC, so one iteration reaches the least-squares value, and with equal
// weights this is a mean.
TEST(Chi2min, ConstantAloneMovesToTheMeanOfWhatTheModelLeaves) {
    auto s = one_pair_data();
    s->par.tq[0] = kTq1;
    s->par.tq[1] = kTq2;
    s->par.trho[0] = kTrho;
    s->par.txi[0] = kTxi;
    for (int i = 1; i <= 20; ++i) s->data2bf.y[i - 1] += (i % 2 == 0 ? 0.25 : -0.25) + (i == 20 ? 0.5 : 0.0);
    FitRun run;
    const int ifpar[] = {0};
    run.chi2min(*s, ifpar, 1, 1);
    // Mean of the offsets: 10*0.25 - 10*0.25 + 0.5 over 20 points = 0.025.
    EXPECT_NEAR(s->par.tc, kTc + 0.025, 1e-12);
    EXPECT_EQ(run.work->covariance_rows, 1);
    EXPECT_NEAR(s->fit.a[0], 1.0 / 20.0, 1e-15);  // (J'J)^-1 of the column -1
    const auto lines = run.trace_lines();
    EXPECT_EQ(count_lines(lines, "  MATRICE A"), 1);
    // The first row of the design matrix holds the derivative of V = y - model with respect to TC,
    // which is -1.
    EXPECT_EQ(count_lines(lines, "   1  -0.10000E+01"), 1);
    EXPECT_EQ(count_lines(lines, " CUTSTEP"), 0);
}

TEST(Chi2min, RecoversOnePairFromAStartNearby) {
    auto s = one_pair_data();
    s->par.trho[0] = 0.9;
    s->par.txi[0] = 0.7;
    FitRun run;
    // Amplitudes and TC first (poles held), then everything.
    const int amps[] = {1, 2, 0};
    // With the poles held the remaining unknowns enter linearly, so one iteration is enough. The
    // second call starts from the amplitudes and TC this one leaves in s.
    run.chi2min(*s, amps, 3, 1);
    const int all[] = {1, 2, 3, 4};
    run.chi2min(*s, all, 5, 15);
    EXPECT_NEAR(s->par.trho[0], kTrho, 1e-7);
    EXPECT_NEAR(s->par.txi[0], kTxi, 1e-7);
    EXPECT_NEAR(s->par.tq[0], kTq1, 1e-6);
    EXPECT_NEAR(s->par.tq[1], kTq2, 1e-6);
    EXPECT_NEAR(s->par.tc, kTc, 1e-7);
    // The fit moves the normalised amplitudes; the raw ones must be converted back with the norms
    // of the final position and damping, the inverse of the start step.
    for (int j = 0; j < 2; ++j) EXPECT_EQ(s->par.tq[j], s->par.tqp[j] / std::sqrt(s->deriv.fn[j]));
    for (int i = 1; i <= 20; ++i) EXPECT_NEAR(s->fit.v[i - 1], 0.0, 1e-8);
    EXPECT_EQ(s->nparfit.nump, 5);
    EXPECT_EQ(run.work->covariance_rows, 5);
    // The covariance is symmetric with a positive diagonal.
    for (int j = 0; j < 5; ++j) {
        // The matrix is packed with a row length equal to the 5 fitted parameters, so element (j,
        // k) is at j * 5 + k.
        EXPECT_GT(s->fit.a[j * 5 + j], 0.0);
        for (int k = 0; k < 5; ++k)
            EXPECT_NEAR(s->fit.a[j * 5 + k], s->fit.a[k * 5 + j], 1e-9 * std::fabs(s->fit.a[j * 5 + j]));
    }
}

TEST(Chi2min, TraceOfOneIterationInOrder) {
    auto s = one_pair_data();
    s->par.trho[0] = 0.9;
    s->par.txi[0] = 0.7;
    s->par.tq[0] = 1.0;
    s->par.tq[1] = 1.0;
    FitRun run;
    const int all[] = {1, 2, 3, 4};
    testing::internal::CaptureStderr();
    run.chi2min(*s, all, 5, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const auto lines = run.trace_lines();
    // Labels without the blank put in front of each below; those that start with a blank of their
    // own stand for records with two. The trailing blank in " ratio " keeps it from matching the
    // position record " ratio,kpp".
    const char* order[] = {"Normes carrees ",
                           "DIAGN",
                           " MATRICE A",
                           "B ",
                           "IER",
                           "V from linear minimization",
                           "DFPAR avant confinement",
                           " ratio,kpp,z2(kpp),trho(kpp),drho ",
                           " ratio ",
                           "apres 70 : Normes carrees ",
                           "apres 70 : tq,tqp,trho,txi,c ",
                           "DFPAR",
                           "FPAR ",
                           "CHI2, CHI2INIT, CHI2L ",
                           "V",
                           "COVARIANCE"};
    // Moves forward without going back, so a label found too early in the trace does not count for
    // a later place in the order.
    std::size_t at = 1;  // after " Tqp "
    for (const char* label : order) {
        const std::string head = std::string(" ") + label;
        while (at < lines.size() && lines[at].compare(0, head.size(), head) != 0) ++at;
        ASSERT_LT(at, lines.size()) << "missing or out of order: " << label;
    }
    // 20 rows of " MATRICE A", each an index in I4 and 5 values on one record.
    int rows = 0;
    // A row is 4 + 1 + 5 * 13 = 70 characters long, with the last digit of the index in column 4
    // and a blank in column 5. The length is tested first, so the two character accesses stay
    // inside the string.
    for (const auto& l : lines) rows += (l.size() == 4 + 1 + 5 * 13 && l[4] == ' ' && l[3] != ' ') ? 1 : 0;
    EXPECT_EQ(rows, 20);
}

TEST(Chi2min, ManyColumnsContinueOnRecordsOfFiveBlanks) {
    // IPP = 3 with every position and damping: 13 columns, rows of 10 + 3.
    auto s = std::make_unique<FitState>();
    s->ipar = 3;
    // 16 points for 13 unknowns: with fewer points than unknowns the solve would be refused and no
    // step taken.
    s->idata = pf::IData{1, 16, 16};
    for (int i = 1; i <= 16; ++i) {
        s->data2bf.x[i - 1] = -3.0 + 0.4 * (i - 1);
        s->data2bf.y[i - 1] = 1.0 / (1.0 + std::exp(s->data2bf.x[i - 1]));
        s->data2bf.sig[i - 1] = 1.0;
    }
    for (int k = 0; k < 3; ++k) {
        s->par.trho[k] = -1.5 + 1.5 * k;
        s->par.txi[k] = 0.8;
        s->dataint.z1[k] = -4.0f;
        s->dataint.z2[k] = 4.0f;
    }
    FitRun run;
    int codes[12];
    // Codes 1 to 12 are six amplitudes, three positions and three dampings; the constant is the
    // thirteenth parameter.
    for (int c = 0; c < 12; ++c) codes[c] = c + 1;
    run.chi2min(*s, codes, 13, 1);
    const auto lines = run.trace_lines();
    std::size_t m = 0;
    while (m < lines.size() && lines[m] != "  MATRICE A") ++m;
    ASSERT_LT(m + 2, lines.size());
    EXPECT_EQ(lines[m + 1].size(), 4u + 1 + 10 * 13);
    EXPECT_EQ(lines[m + 1].substr(0, 5), "   1 ");
    // The remaining 3 of the 13 values, after five blanks in place of the index and its separator;
    // the next record starts row 2.
    EXPECT_EQ(lines[m + 2].size(), 5u + 3 * 13);
    EXPECT_EQ(lines[m + 2].substr(0, 5), "     ");
    EXPECT_EQ(lines[m + 3].substr(0, 5), "   2 ");
}

TEST(Chi2min, FailedSolveKeepsTheParametersAndStillWritesTheCurve) {
    // Two points and five unknowns: the solve reports M < N.
    auto s = one_pair_data();
    s->idata = pf::IData{3, 4, 2};
    s->par.tq[0] = 1.0;
    s->par.tq[1] = 1.0;
    s->par.trho[0] = 0.2;
    s->par.txi[0] = 0.6;
    FitRun run;
    const std::string curve_path = run.tmp.path("curve");
    Output curve = Output::open(curve_path, pf::kNineDigitStyle);
    // Stream 0 belongs to iteration 1, whose curve is expected although its solve fails.
    run.curves[0] = &curve;
    const int all[] = {1, 2, 3, 4};
    testing::internal::CaptureStderr();
    run.chi2min(*s, all, 5, 1);
    const std::string err = testing::internal::GetCapturedStderr();
    curve.close();
    EXPECT_EQ(err, "test: warning: iteration 1: the least-squares solve returned IER = -2; no step taken\n");
    // The start steps have already filled fpar, so the amplitudes in it are the normalised ones,
    // not the raw 1.0.
    const double fpar[] = {s->par.tqp[0], s->par.tqp[1], 0.2, 0.6, 0.0};
    for (int p = 0; p < 5; ++p) EXPECT_EQ(s->parfit.fpar[p], fpar[p]);
    EXPECT_EQ(s->par.trho[0], 0.2);
    EXPECT_EQ(s->par.tq[0], 1.0);
    EXPECT_EQ(run.work->covariance_rows, 0);
    // V: the residuals at the unchanged parameters.
    for (int i = 3; i <= 4; ++i) {
        EXPECT_EQ(s->fit.v[i - 1], s->data2bf.y[i - 1] - pf::model_without_tc(*s, i) - 0.0);
    }
    const auto lines = run.trace_lines();
    ASSERT_FALSE(lines.empty());
    // The failed iteration ends its trace at the IER record: no step, norms or covariance follow.
    EXPECT_EQ(lines.back(), " IER -2");
    const auto c = file_lines(curve_path);
    // A heading and four points: the curve starts at point 1, not at the window's first point 3,
    // and the points before the window carry 0.
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[0], " 4   Nombre de points");
    EXPECT_EQ(c[1], " -1.30288343  0.");  // -3 / ln10, then the real zero
    EXPECT_EQ(c[2], " -1.15088036  0.");
}

TEST(Chi2min, DerivativesAreThoseOfTheStepThatStands) {
    // A start far off: steps are cut. The tables left, and the design matrix
    // of every iteration, are those of the parameters that stood.
    auto s = one_pair_data();
    s->par.tq[0] = 0.5;
    s->par.trho[0] = -0.9;
    s->par.txi[0] = 3.0;
    FitRun run;
    const int all[] = {1, 2, 3, 4};
    run.chi2min(*s, all, 5, 4);
    // Without a cut step the test would not show that the derivatives of a rejected trial are
    // replaced.
    ASSERT_GT(count_lines(run.trace_lines(), " CUTSTEP"), 0);
    // The copies have to be taken before funcnorm is called again on the same state.
    const pf::Deriv left = s->deriv;
    std::vector<double> dvdr(run.work->dvdr, run.work->dvdr + 20), dvdx(run.work->dvdx, run.work->dvdx + 20);
    pf::funcnorm(*s);
    double v[pf::kMaxPoints], r[pf::kMaxWindowEnd * pf::kMaxPairs], x[pf::kMaxWindowEnd * pf::kMaxPairs];
    pf::vdv(*s, v, r, x);
    // Compares the tables byte by byte, which is stricter than ==: 0.0 and -0.0 would differ.
    EXPECT_EQ(std::memcmp(&left, &s->deriv, sizeof left), 0);
    for (int i = 1; i <= 20; ++i) {
        EXPECT_EQ(dvdr[i - 1], r[i - 1]) << i;
        EXPECT_EQ(dvdx[i - 1], x[i - 1]) << i;
        EXPECT_EQ(s->fit.v[i - 1], v[i - 1]) << i;
    }
}

TEST(Chi2min, CurvesOnlyForTheIterationsReached) {
    auto s = one_pair_data();
    s->idata = pf::IData{4, 20, 17};
    s->par.trho[0] = 0.7;
    s->par.txi[0] = 0.6;
    s->par.tq[0] = 1.0;
    s->par.tq[1] = 1.0;
    FitRun run;
    std::vector<Output> files;
    // curves keeps pointers to the elements of files; without the reserved room a push_back could
    // move them and leave the pointers dangling.
    files.reserve(9);
    std::vector<std::string> paths;
    for (int n = 1; n <= 9; ++n) {
        paths.push_back(run.tmp.path("func_" + std::to_string(n)));
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // Output opens the same path. It must survive there for iterations that are not reached.
        std::ofstream(paths.back()) << "earlier content\n";
        files.push_back(Output::open(paths.back(), pf::kNineDigitStyle));
        run.curves[static_cast<std::size_t>(n - 1)] = &files.back();
    }
    const int all[] = {1, 2, 3, 4};
    testing::internal::CaptureStderr();
    run.chi2min(*s, all, 5, 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (Output& f : files) f.close();
    for (int n = 1; n <= 9; ++n) {
        const auto c = file_lines(paths[static_cast<std::size_t>(n - 1)]);
        if (n <= 3) {
            // 21 records are the heading and points 1 to 20, so the earlier line has been
            // replaced, not added to.
            ASSERT_EQ(c.size(), 21u) << "curve " << n;
            EXPECT_EQ(c[0], " 20   Nombre de points");
            EXPECT_EQ(c[2], " -1.15088036  0.");
            // A window point: X/ln10 and the model without TC.
            std::istringstream rec(c[20]);
            double lx = 0, g = 0;
            rec >> lx >> g;
            EXPECT_NEAR(lx, s->data2bf.x[19] / pf::kC10, 1e-8);
            // The state now holds the parameters after iteration 3, so the last curve is the one
            // that can be compared with it.
            if (n == 3) {
                EXPECT_NEAR(g, pf::model_without_tc(*s, 20), 1e-9 * std::fabs(g));
            }
        } else {
            ASSERT_EQ(c.size(), 1u) << "curve " << n;
            EXPECT_EQ(c[0], "earlier content");
        }
    }
}

TEST(Chi2min, TenthIterationWritesNoCurve) {
    // Ten iterations with the nine streams: each stream receives exactly one
    // curve (a second write to stream 9 would append a second one).
    auto s = one_pair_data();
    s->par.trho[0] = 0.9;
    s->par.txi[0] = 0.7;
    s->par.tq[0] = 1.0;
    s->par.tq[1] = 1.0;
    FitRun run;
    std::vector<Output> files;
    files.reserve(9);
    std::vector<std::string> paths;
    for (int n = 1; n <= 9; ++n) {
        paths.push_back(run.tmp.path("func_" + std::to_string(n)));
        files.push_back(Output::open(paths.back(), pf::kNineDigitStyle));
        run.curves[static_cast<std::size_t>(n - 1)] = &files.back();
    }
    const int all[] = {1, 2, 3, 4};
    run.chi2min(*s, all, 5, 10);
    for (Output& f : files) f.close();
    for (const std::string& p : paths) {
        const auto c = file_lines(p);
        ASSERT_EQ(c.size(), 21u) << p;
        EXPECT_EQ(count_lines(c, " 20   Nombre de points"), 1) << p;
    }
    // The tenth iteration still ran to its covariance; it just had no stream for a curve.
    EXPECT_EQ(count_lines(run.trace_lines(), " COVARIANCE"), 10);
}

}  // namespace
