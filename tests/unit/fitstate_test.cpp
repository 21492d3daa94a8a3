// par2fit / fit2par over the code lists, and the layout helpers of the fit state.
#include "fitstate.h"

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

namespace {

using pf::FitState;

// Each array gets its own range of values, so an expected number shows which slot it came from.
// The ranges stay apart up to ipp = 5; with 6 pairs tqp[10] would be 20.0, the same as trho[0].
std::unique_ptr<FitState> state_with_distinct_values(int ipp) {
    auto s = std::make_unique<FitState>();
    s->ipar = ipp;
    for (int j = 0; j < 2 * ipp; ++j) {
        s->par.tq[j] = 100.0 + j;
        s->par.tqp[j] = 10.0 + j;
    }
    for (int k = 0; k < ipp; ++k) {
        s->par.trho[k] = 20.0 + k;
        s->par.txi[k] = 30.0 + k;
    }
    s->par.tc = 7.5;
    return s;
}

TEST(Par2fit, CodeListOfOnePairMapsAmplitudesPositionDampingThenConstant) {
    auto s = state_with_distinct_values(1);
    const int ifpar[] = {1, 2, 3, 4};
    // The length counts the constant as well as the codes, so four codes make 5 and ifpar needs
    // only four entries. The expected 10.0 and 11.0 come from tqp; values from tq would be 100.0
    // and 101.0.
    pf::par2fit(*s, ifpar, 5);
    const double want[] = {10.0, 11.0, 20.0, 30.0, 7.5};
    for (int p = 0; p < 5; ++p) EXPECT_EQ(s->parfit.fpar[p], want[p]) << "position " << p + 1;
}

TEST(Par2fit, TwoPairsWithPositionsAndOneDamping) {
    // IPP = 2: codes 1..4 amplitudes, 5, 6 positions, 7, 8 dampings.
    auto s = state_with_distinct_values(2);
    // Code 6 is left out, so trho[1] = 21.0 has no position and the dampings move up by one: code
    // 7 is txi[0] = 30.0 at position 6.
    const int ifpar[] = {1, 2, 3, 4, 5, 7, 8};
    pf::par2fit(*s, ifpar, 8);
    const double want[] = {10.0, 11.0, 12.0, 13.0, 20.0, 30.0, 31.0, 7.5};
    for (int p = 0; p < 8; ++p) EXPECT_EQ(s->parfit.fpar[p], want[p]) << "position " << p + 1;
}

TEST(Par2fit, LengthOneHoldsTheConstantAlone) {
    auto s = state_with_distinct_values(1);
    // A marker just past the one-element vector, to show that par2fit stops at the given length.
    s->parfit.fpar[1] = -3.0;
    // The entry is a filler: at length 1 there are no codes to look up.
    const int ifpar[] = {0};
    pf::par2fit(*s, ifpar, 1);
    EXPECT_EQ(s->parfit.fpar[0], 7.5);
    EXPECT_EQ(s->parfit.fpar[1], -3.0);  // nothing beyond the vector

    s->parfit.fpar[0] = 2.25;
    pf::fit2par(*s, ifpar, 1);
    EXPECT_EQ(s->par.tc, 2.25);
    EXPECT_EQ(s->par.tqp[0], 10.0);
    EXPECT_EQ(s->par.trho[0], 20.0);
    EXPECT_EQ(s->par.txi[0], 30.0);
}

TEST(Fit2par, RoundTripLeavesTheParametersUnchanged) {
    auto s = state_with_distinct_values(3);
    const auto before = s->par;
    // With three pairs, code 8 is trho[1], which is missing here. The eleven codes and the
    // constant give length 12, and the loops below also check that the omitted position keeps its
    // value.
    const int ifpar[] = {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12};
    pf::par2fit(*s, ifpar, 12);
    pf::fit2par(*s, ifpar, 12);
    for (int j = 0; j < 6; ++j) EXPECT_EQ(s->par.tqp[j], before.tqp[j]);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(s->par.trho[k], before.trho[k]);
        EXPECT_EQ(s->par.txi[k], before.txi[k]);
    }
    EXPECT_EQ(s->par.tc, before.tc);
}

TEST(Fit2par, ParametersOutsideTheListStayFixedAndTqIsNeverTouched) {
    // IPP = 2, TXI(1) omitted: codes 1..4, 5, 6, 8.
    auto s = state_with_distinct_values(2);
    const int ifpar[] = {1, 2, 3, 4, 5, 6, 8};
    // Negative values cannot be confused with the positive start values, so a changed sign marks
    // exactly the parameters that fit2par wrote. The last code, 8, takes -8 and the constant takes
    // -9 from the position after it.
    const double fpar[] = {-1, -2, -3, -4, -5, -6, -8, -9};
    for (int p = 0; p < 8; ++p) s->parfit.fpar[p] = fpar[p];
    pf::fit2par(*s, ifpar, 8);
    EXPECT_EQ(s->par.tqp[0], -1.0);
    EXPECT_EQ(s->par.tqp[3], -4.0);
    EXPECT_EQ(s->par.trho[0], -5.0);
    EXPECT_EQ(s->par.trho[1], -6.0);
    EXPECT_EQ(s->par.txi[0], 30.0);  // not in the list
    EXPECT_EQ(s->par.txi[1], -8.0);
    EXPECT_EQ(s->par.tc, -9.0);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(s->par.tq[j], 100.0 + j);
}

TEST(Par2fit, FieldsFormMapsAmplitudeCodesToTheGivenArray) {
    // A parameter record with raw amplitudes: code j <= 2*IPP stands for TQ(j).
    double tq[pf::kMaxAmplitudes] = {1.5, 2.5};
    double trho[pf::kMaxPairs] = {0.25};
    double txi[pf::kMaxPairs] = {0.75};
    double tc = -1.0;
    // The record holds pointers to the local arrays and to tc, so fit2par below writes straight
    // into them, although f itself is const.
    const pf::ParFields f{tq, trho, txi, &tc};
    const int ifpar[] = {1, 2, 3, 4};
    double fpar[5] = {};
    pf::par2fit(f, 1, ifpar, 5, fpar);
    const double want[] = {1.5, 2.5, 0.25, 0.75, -1.0};
    for (int p = 0; p < 5; ++p) EXPECT_EQ(fpar[p], want[p]);

    const double moved[] = {3.0, 4.0, 0.5, 0.125, 9.0};
    pf::fit2par(f, 1, ifpar, 5, moved);
    EXPECT_EQ(tq[0], 3.0);
    EXPECT_EQ(tq[1], 4.0);
    EXPECT_EQ(trho[0], 0.5);
    EXPECT_EQ(txi[0], 0.125);
    EXPECT_EQ(tc, 9.0);
}

TEST(FitState, StartsAtZeroAndTablesRunThePointIndexFastest) {
    // make_unique value-initialises the state; the zero checks look at the far end of the arrays.
    auto s = std::make_unique<FitState>();
    EXPECT_EQ(s->ipar, 0);
    EXPECT_EQ(s->nparfit0.ifpar[99], 0);
    EXPECT_EQ(s->fit.a[pf::kMaxDesign - 1], 0.0);
    EXPECT_EQ(s->dataint.z2[9], 0.0f);
    // Both arguments count from 1 and the offset from 0. Points have a stride of 100, so (100, 10)
    // is 99 + 900 = 999; basis functions have a stride of 20, so (20, 10) is 19 + 180 = 199.
    EXPECT_EQ(pf::point_pair(1, 1), 0u);
    EXPECT_EQ(pf::point_pair(100, 1), 99u);
    EXPECT_EQ(pf::point_pair(1, 2), 100u);
    EXPECT_EQ(pf::point_pair(100, 10), 999u);
    EXPECT_EQ(pf::basis_pair(20, 1), 19u);
    EXPECT_EQ(pf::basis_pair(1, 2), 20u);
    EXPECT_EQ(pf::basis_pair(20, 10), 199u);
}

TEST(FitState, LnTenIsTheSinglePrecisionValue) {
    EXPECT_EQ(pf::kC10, static_cast<double>(static_cast<float>(std::log(10.0))));
    // Guards the rounding: a constant given in full double precision would fail here.
    EXPECT_NE(pf::kC10, std::log(10.0));
}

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
        // The flags are copied because a vector<bool> packs its bits and cannot be passed as an
        // array of bool.
        bool pos[pf::kMaxPairs] = {}, damp[pf::kMaxPairs] = {};
        for (int k = 0; k < c.ipp; ++k) {
            pos[k] = c.pos[k];
            damp[k] = c.damp[k];
        }
        int list[pf::kMaxCodes];
        // Filling with -1 first makes the zeros checked after the last code proof that
        // build_code_list clears the tail itself.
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
    // Twenty amplitudes, ten positions and ten dampings: 20 + 10 + 10 = 40, with the code equal to
    // its position throughout.
    EXPECT_EQ(pf::build_code_list(10, all, all, list), 40);
    EXPECT_EQ(list[39], 40);
    EXPECT_EQ(list[40], 0);
}

TEST(CodeList, AmplitudeSubListEndsWithTheZeroAtTheConstantsPosition) {
    // Nump = 8 for IPP = 2 with three flags: the entry at position 8 is 0.
    int full[pf::kMaxCodes] = {1, 2, 3, 4, 5, 6, 7};
    int sub[pf::kMaxCodes];
    for (int& e : sub) e = -1;
    // The four amplitude codes are kept and the codes 5, 6 and 7 dropped. The returned 5 counts
    // the constant, as the incoming 8 does.
    EXPECT_EQ(pf::amplitude_codes(2, full, 8, sub), 5);
    const int want[] = {1, 2, 3, 4, 0};
    for (int p = 0; p < 5; ++p) EXPECT_EQ(sub[p], want[p]);
    EXPECT_EQ(sub[99], 0);
    // No pairs: TC alone.
    int none[pf::kMaxCodes] = {};
    EXPECT_EQ(pf::amplitude_codes(0, none, 1, sub), 1);
}

}  // namespace
