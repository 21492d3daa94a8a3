// The shared records of the N-pair programs: code lists, the fit window,
// the position bounds.
#include "npair_io.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "errors.h"
#include "fitstate.h"
#include "listread.h"

namespace {

TEST(CodeList, PositionsThenDampingsAfterTheAmplitudes) {
    struct Case {
        int ipp;
        std::vector<bool> pos, damp;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {2, {true, true}, {true, false}, {1, 2, 3, 4, 5, 6, 7}},
        {2, {true, false}, {true, true}, {1, 2, 3, 4, 5, 7, 8}},
        {1, {false}, {false}, {1, 2}},
        {0, {}, {}, {}},
    };
    for (const Case& c : cases) {
        bool pos[pf::kMaxPairs] = {}, damp[pf::kMaxPairs] = {};
        for (int k = 0; k < c.ipp; ++k) {
            pos[k] = c.pos[k];
            damp[k] = c.damp[k];
        }
        int list[pf::kMaxCodes];
        for (int& e : list) e = -1;
        const int n = pf::build_code_list(c.ipp, pos, damp, list);
        ASSERT_EQ(n, static_cast<int>(c.codes.size()));
        for (int p = 0; p < n; ++p) EXPECT_EQ(list[p], c.codes[p]);
        for (int p = n; p < pf::kMaxCodes; ++p) EXPECT_EQ(list[p], 0);
    }
}

TEST(CodeList, TenPairsWithEveryFlagFillFortyCodes) {
    bool all[pf::kMaxPairs];
    for (bool& b : all) b = true;
    int list[pf::kMaxCodes];
    EXPECT_EQ(pf::build_code_list(10, all, all, list), 40);
    EXPECT_EQ(list[39], 40);
    EXPECT_EQ(list[40], 0);
}

TEST(CodeList, AmplitudeSubListEndsWithTheZeroAtTheConstantsPosition) {
    // Nump = 8 for IPP = 2 with three flags: the entry at position 8 is 0.
    int full[pf::kMaxCodes] = {1, 2, 3, 4, 5, 6, 7};
    int sub[pf::kMaxCodes];
    for (int& e : sub) e = -1;
    EXPECT_EQ(pf::amplitude_codes(2, full, 8, sub), 5);
    const int want[] = {1, 2, 3, 4, 0};
    for (int p = 0; p < 5; ++p) EXPECT_EQ(sub[p], want[p]);
    EXPECT_EQ(sub[99], 0);
    // No pairs: TC alone.
    int none[pf::kMaxCodes] = {};
    EXPECT_EQ(pf::amplitude_codes(0, none, 1, sub), 1);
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
    pf::choose_window(5, x, 3.0, 4.0, i1, i2);
    EXPECT_EQ(i1, 6);
    EXPECT_THROW(pf::check_window("input.idn", i1, i2, 100, "polfitn"), pf::InputError);
    EXPECT_NO_THROW(pf::check_window("input.idn", 5, 100, 100, "polfitn"));
    EXPECT_THROW(pf::check_window("input.idn", 5, 101, 100, "polfitn"), pf::InputError);
}

TEST(Bounds, IntervalIsMadeNaturalInDoubleThenRounded) {
    EXPECT_EQ(pf::natural_bound(0.5f), static_cast<float>(pf::kC10 * 0.5));
    EXPECT_EQ(pf::natural_bound(1.5f), static_cast<float>(pf::kC10 * 1.5));
    EXPECT_EQ(static_cast<double>(pf::natural_bound(1.0f)), pf::kC10);
}

TEST(Curve, PointsBeyondTheCapacityAreRejectedBeforeTheyAreRead) {
    double x[4], y[4];
    auto in = pf::ListReader::fromText("id.dat", "5\n");
    EXPECT_THROW(pf::read_log10_curve(in, 4, x, y), pf::InputError);
    auto neg = pf::ListReader::fromText("id.dat", "-1\n");
    EXPECT_THROW(pf::read_log10_curve(neg, 4, x, y), pf::InputError);
    auto ok = pf::ListReader::fromText("id.dat", "2\n1 5 2\n6\n");
    EXPECT_EQ(pf::read_log10_curve(ok, 4, x, y), 2);
    EXPECT_EQ(x[1], 2.0 * pf::kC10);
    EXPECT_EQ(y[1], 6.0);
}

}  // namespace
