// The shared records of the N-pair programs: code lists, the fit window,
// the position bounds, and the labelled records of "resu.idn" read back.
#include "npair_io.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "errors.h"
#include "fitstate.h"
#include "listread.h"

namespace {

std::string joined(const std::vector<std::string>& recs) {
    std::string t;
    for (const auto& r : recs) t += r + "\n";
    return t;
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
    EXPECT_THROW(pf::read_curve(in, 4, x, y), pf::InputError);
    auto neg = pf::ListReader::fromText("id.dat", "-1\n");
    EXPECT_THROW(pf::read_curve(neg, 4, x, y), pf::InputError);
    auto ok = pf::ListReader::fromText("id.dat", "2\n1 5 2\n6\n");
    EXPECT_EQ(pf::read_curve(ok, 4, x, y), 2);
    EXPECT_EQ(x[1], 2.0 * pf::kC10);
    EXPECT_EQ(y[1], 6.0);
}

// ---- labelled records of the results file --------------------------------

TEST(LabelledRecords, ShortListKeepsThePlainLayout) {
    const std::vector<double> v = {0.5, -1.25};
    const auto recs = pf::labelled_records(v, "    rho");
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0], "  0.5 -1.25    rho");
}

TEST(LabelledRecords, LabelThatFitsAfterSeveralRecordsStaysWhereThePlainWriteLeavesIt) {
    // 0.123456789 then 1.12345679 .. : six items on the first record, five
    // on the second, and the label fits after them.
    std::vector<double> v;
    for (int j = 0; j < 11; ++j) v.push_back(0.123456789 + j);
    std::vector<pf::Item> items(v.begin(), v.end());
    items.emplace_back("    amplitudes ");
    const auto plain = pf::list_layout(pf::ListStyle::NineDigit, items);
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(pf::labelled_records(v, "    amplitudes "), plain);
}

TEST(LabelledRecords, LastOfManyValuesGoesWithThePushedLabel) {
    std::vector<double> v;
    for (int j = 0; j < 12; ++j) v.push_back(0.123456789 + j);
    const auto recs = pf::labelled_records(v, "    amplitudes ");
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0], "  0.123456789  1.12345679  2.12345679  3.12345679  4.12345679  5.12345679");
    EXPECT_EQ(recs[1], "  6.12345679  7.12345679  8.12345679  9.12345679  10.1234568");
    EXPECT_EQ(recs[2], "  11.1234568    amplitudes ");
}

TEST(LabelledRecords, SixPositionsCarryTheLastValueToTheLabel) {
    const std::vector<double> rho = {-0.123456789, 1.23456789, 2.34567891, -3.45678912, 4.56789123, 5.67891234};
    const auto recs = pf::labelled_records(rho, "    rho");
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0], " -0.123456789  1.23456789  2.34567891 -3.45678912  4.56789123");
    EXPECT_EQ(recs[1], "  5.67891234    rho");
    for (const auto& r : recs) EXPECT_LT(r.size(), 80u);

    // The plain write pushes the label onto a record of its own.
    std::vector<pf::Item> items(rho.begin(), rho.end());
    items.emplace_back("    rho");
    const auto plain = pf::list_layout(pf::ListStyle::NineDigit, items);
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[1], "     rho");
}

TEST(LabelledRecords, ResultsOfSixPairsReadBackWhileTheClassicLayoutDoesNot) {
    const int ipp = 6;
    std::vector<double> rho, xi, tq;
    for (int k = 0; k < ipp; ++k) {
        rho.push_back(-1.23456789 + 0.987654321 * k);
        xi.push_back(0.123456789 + 0.0111111111 * k);
    }
    for (int j = 0; j < 2 * ipp; ++j) tq.push_back((j % 2 ? -1 : 1) * (12.3456789 + j));

    std::vector<std::string> recs;
    for (const auto& r : pf::labelled_records(rho, "    rho")) recs.push_back(r);
    for (const auto& r : pf::labelled_records(xi, "    xi")) recs.push_back(r);
    for (const auto& r : pf::labelled_records(tq, "    amplitudes ")) recs.push_back(r);

    double trho[pf::kMaxPairs] = {}, txi[pf::kMaxPairs] = {}, amp[pf::kMaxAmplitudes] = {};
    auto in = pf::ListReader::fromText("resu.idn", joined(recs));
    auto read_n = [&](double* v, int n) {
        std::vector<pf::ListReader::Target> t;
        for (int i = 0; i < n; ++i) t.emplace_back(v + i);
        in.read(t);
    };
    read_n(trho, ipp);
    read_n(txi, ipp);
    read_n(amp, 2 * ipp);
    for (int k = 0; k < ipp; ++k) {
        EXPECT_NEAR(trho[k], rho[k], 1e-8) << k;
        EXPECT_NEAR(txi[k], xi[k], 1e-9) << k;
    }
    for (int j = 0; j < 2 * ipp; ++j) EXPECT_NEAR(amp[j], tq[j], 1e-7) << j;

    // The same values written as one plain statement each: the second read
    // meets the label of the first on a record of its own.
    std::vector<std::string> classic;
    auto plain = [&](const std::vector<double>& v, const char* label) {
        std::vector<pf::Item> items(v.begin(), v.end());
        items.emplace_back(label);
        for (auto& r : pf::list_layout(pf::ListStyle::NineDigit, items)) classic.push_back(r);
    };
    plain(rho, "    rho");
    plain(xi, "    xi");
    plain(tq, "    amplitudes ");
    auto old = pf::ListReader::fromText("resu.idn", joined(classic));
    double r2[pf::kMaxPairs], x2[pf::kMaxPairs];
    std::vector<pf::ListReader::Target> t1, t2;
    for (int k = 0; k < ipp; ++k) {
        t1.emplace_back(r2 + k);
        t2.emplace_back(x2 + k);
    }
    old.read(t1);
    EXPECT_THROW(old.read(t2), pf::InputError);
}

}  // namespace
