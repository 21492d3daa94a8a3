// The shared input stage of the N-pair programs: both flag layouts, the
// curve and its window, the common start values; the window check and the
// position bounds.
#include "npair_io.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "errors.h"
#include "fitstate.h"
#include "listread.h"
#include "scratch.h"

namespace {

// Runs the input stage in a fresh directory holding the given input.idn,
// five points of id.dat (log10 s = -1.5 .. 2.5) and an empty mode list.
class NPairStage : public ::testing::Test {
protected:
    // gtest constructs dir_ before it calls SetUp, so these relative names already fall in the
    // scratch directory. Each stream is a temporary that closes at its semicolon, so the data is
    // on disk before read() runs.
    void SetUp() override {
        std::ofstream("id.dat") << "5\n-1.5 1\n-0.5 2\n0.5 3\n1.5 4\n2.5 5\n";
        std::ofstream("modes.id") << "0\n";
    }
    // The records handed to the stage point into the fixture's own s, so a second call in the same
    // test overwrites what the first one left there. The trace is closed before returning because
    // the tests read it back through content().
    pf::NPairSettings read(const pf::NPairStage& stage, const std::string& settings) {
        std::ofstream("input.idn") << settings;
        pf::Output out = pf::Output::open("trace", pf::kNPairStyle);
        const pf::NPairRecords rec{&s.ipar,  &s.nparfit0, &s.dataint, &s.data2bf,
                                   &s.idata, s.par.tq,    s.par.trho, s.par.txi};
        const pf::NPairSettings set = pf::read_npair_input(stage, rec, out);
        out.close();
        return set;
    }
    static std::string content(const char* name) { return pftest::file_content(name); }

private:
    pftest::ScratchDir dir_{true};

protected:
    pf::FitState s;
};

// With RhoXi a pair's line ends in two flags, with Pole in a single one: 1 1 corresponds to 2, and
// 1 0 to 1. The number is the last curve point a window may reach.
const pf::NPairStage kRhoXi{"polfitn", pf::PairFlags::RhoXi, 100, "TQP"};
const pf::NPairStage kPole{"polfitn0", pf::PairFlags::Pole, 400, "TQ"};

TEST_F(NPairStage, BothLayoutsNameTheSameParametersAndPrepareTheCurve) {
    // Pair 1: position and damping fitted; pair 2: its position only.
    const pf::NPairSettings a = read(kRhoXi, "2\n10\n-1.0 2.0\n-0.5 0.5 1 1\n0.8 1.5 1 0\n0\n");
    // A copy, because the next read() writes nparfit0 again.
    const pf::NParFit rhoxi = s.nparfit0;
    const pf::NPairSettings b = read(kPole, "2\n10\n-1.0 2.0\n-0.5 0.5 2\n0.8 1.5 1\n0\n");
    for (const pf::NPairSettings* set : {&a, &b}) {
        EXPECT_EQ(set->nump, 8);
        EXPECT_EQ(set->niter, 10);
        EXPECT_EQ(set->npts, 5);
        EXPECT_EQ(set->xmin, -1.0 * pf::kC10);
    }
    const int want[] = {1, 2, 3, 4, 5, 6, 7, 0};
    for (int p = 0; p < 8; ++p) {
        EXPECT_EQ(rhoxi.ifpar[p], want[p]) << p;
        EXPECT_EQ(s.nparfit0.ifpar[p], want[p]) << p;
    }
    // The window of log10 s in [-1, 2]: points 2..4, listed in natural logarithms.
    EXPECT_EQ(s.idata.i1, 2);
    EXPECT_EQ(s.idata.i2, 4);
    EXPECT_EQ(s.idata.m, 3);
    EXPECT_EQ(s.data2bf.x[1], -0.5 * pf::kC10);
    // sig marks the window: 0 for points 1 and 5 outside it, 1 inside. The array index is one
    // below the 1-based point number used by i1 and i2.
    EXPECT_EQ(s.data2bf.sig[0], 0.0);
    EXPECT_EQ(s.data2bf.sig[1], 1.0);
    EXPECT_EQ(s.data2bf.sig[4], 0.0);
    // IFLAG = 0: positions mid-interval, dampings 1.
    EXPECT_EQ(s.par.trho[1], (static_cast<double>(pf::natural_bound(0.8f)) + pf::natural_bound(1.5f)) * 0.5);
    EXPECT_EQ(s.par.txi[0], 1.0);
    const std::string trace = content("trace");
    EXPECT_EQ(trace.rfind("  Ifpar0  8 1 2 3 4 5 6 7 0 0", 0), 0u) << trace;
    EXPECT_NE(trace.find("\n  IFLAG  0\n   2 -0.11513E+01  0.20000E+01"), std::string::npos) << trace;
    // Both limits appear as natural logarithms: -1 · 2.302585 = -2.30259 and 2 · 2.302585 =
    // 4.60517.
    EXPECT_EQ(content("header.id"), "    5    8   -2.30259    4.60517\n");
}

TEST_F(NPairStage, FlagsAndWindowLimitOfEachProgram) {
    struct Case {
        // The third case binds this reference to a temporary; brace initialisation of the
        // aggregate extends its life to that of cases.
        const pf::NPairStage& stage;
        const char* settings;
        const char* message;
    };
    const Case cases[] = {
        {kRhoXi, "1\n1\n-1 2\n0 1 1 2\n0\n", "input.idn: IFXI(1) = 2 is not a fit flag (0 or 1)"},
        {kPole, "1\n1\n-1 2\n0 1 3\n0\n", "input.idn: IFPOLE(1) = 3 is not a fit flag (0, 1 or 2)"},
        {pf::NPairStage{"polfitn", pf::PairFlags::RhoXi, 3, "TQP"}, "1\n1\n-1 2\n0 1 1 1\n0\n",
         "input.idn: the fit window ends at point 4 of id.dat, but polfitn fits at most the first 3 points of the "
         "curve (lower XMAX)"},
    };
    for (const Case& c : cases) {
        try {
            read(c.stage, c.settings);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const pf::InputError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(Window, BoundsAreInclusiveAndAnEmptyOrLongWindowIsRejected) {
    const double x[] = {-2.0, -1.0, 0.0, 1.0, 2.0};
    int i1 = 0, i2 = 0;
    pf::choose_window(5, x, -1.0, 1.0, i1, i2);
    EXPECT_EQ(i1, 2);
    EXPECT_EQ(i2, 4);
    pf::choose_window(5, x, -9.0, -5.0, i1, i2);  // XMAX below every point: i2 stays 5
    EXPECT_EQ(i1, 1);
    EXPECT_EQ(i2, 5);
    // No point reaches XMIN, so i1 ends one past the last point, at 6, and check_window rejects
    // the empty window.
    pf::choose_window(5, x, 3.0, 4.0, i1, i2);
    EXPECT_EQ(i1, 6);
    EXPECT_THROW(pf::check_window("input.idn", i1, i2, 100, "polfitn"), pf::InputError);
    // The limit applies to the index of the last point, not to the size of the window: 5 to 100
    // passes, while 5 to 101 holds 97 points and is still refused.
    EXPECT_NO_THROW(pf::check_window("input.idn", 5, 100, 100, "polfitn"));
    EXPECT_THROW(pf::check_window("input.idn", 5, 101, 100, "polfitn"), pf::InputError);
}

TEST(Bounds, IntervalIsMadeNaturalInDoubleThenRounded) {
    EXPECT_EQ(pf::natural_bound(0.5f), static_cast<float>(pf::kC10 * 0.5));
    EXPECT_EQ(pf::natural_bound(1.5f), static_cast<float>(pf::kC10 * 1.5));
    // Rounding 1.0 · kC10 to single precision changes nothing, so kC10 must itself be a value that
    // single precision holds exactly.
    EXPECT_EQ(static_cast<double>(pf::natural_bound(1.0f)), pf::kC10);
}

}  // namespace
