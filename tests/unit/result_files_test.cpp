// The result files: what each holds, the single-precision roundings, the
// emptied covariance file, and the labelled records of a results file read back.
#include "result_files.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "errors.h"
#include "fitstate.h"
#include "listread.h"
#include "output.h"
#include "scratch.h"

namespace {

// The records of one labelled list write.
std::vector<std::string> labelled_records(pf::ListStyle style, std::span<const double> v, std::string_view label) {
    pf::RecordCollector c;
    pf::ListWriter w(c, style);
    w.labelled(v, label);
    w.end();
    return c.take();
}

std::string joined(const std::vector<std::string>& recs) {
    std::string t;
    for (const auto& r : recs) t += r + "\n";
    return t;
}

// Runs each test in a fresh directory, the result files' home.
class ResultFiles : public ::testing::Test {
protected:
    static std::string content(const std::string& name) { return pftest::file_content(name); }

private:
    pftest::ScratchDir dir_{true};
};

TEST_F(ResultFiles, EachFileHoldsItsPartInItsLayout) {
    const double fpar[] = {0.123456789, -2.0};
    const double cov[] = {1.0, 0.5, 0.5, 2.0};
    const double v[] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
    const double rho = 0.05, xi = 1.5;
    pf::Results r;
    r.fpar = fpar;
    r.covariance_rows = 2;
    r.covariance = cov;
    r.residuals = v;
    r.labelled = {{std::span<const double>(&rho, 1), "    lambda"}, {std::span<const double>(&xi, 1), "    mu"}};
    pf::write_result_files(pf::kShortestStyle, ".id2", r);

    // The fit vector and the residuals are the single-precision roundings.
    EXPECT_EQ(content("fpar.id2"), "     $ 0.123457E+00\n     $,-0.200000E+01\n");
    EXPECT_EQ(content("covar.id2"), " 1. 0.5\n 0.5 2.\n");
    EXPECT_EQ(content("residu.id2"),
              "  0.10000E+00  0.20000E+00  0.30000E+00  0.40000E+00  0.50000E+00\n  0.60000E+00\n");
    EXPECT_EQ(content("resu.id2"), " 0.05     lambda\n 1.5     mu\n");
}

TEST_F(ResultFiles, WithoutCovarianceTheEarlierMatrixIsRemoved) {
    std::ofstream("covar.idn") << " 1. 2.\n";
    std::ofstream("fpar.idn") << "earlier\n";
    const double fpar[] = {1.0};
    pf::Results r;
    r.fpar = fpar;
    r.covariance_rows = 0;
    pf::write_result_files(pf::kNineDigitStyle, ".idn", r);
    EXPECT_EQ(content("covar.idn"), "");
    // A single value: the format still ends on a record of five blanks and "$,".
    EXPECT_EQ(content("fpar.idn"), "     $ 0.100000E+01\n     $,\n");
    EXPECT_EQ(content("resu.idn"), "");
}

TEST_F(ResultFiles, ResidualsAreRoundedToSinglePrecisionAndLabelledValuesAreNot) {
    const double tiny = 1e-50;  // below the single-precision range: 0 once rounded
    pf::Results r;
    r.fpar = std::span<const double>(&tiny, 1);
    r.residuals = std::span<const double>(&tiny, 1);
    r.labelled = {{std::span<const double>(&tiny, 1), "    rho"}};
    pf::write_result_files(pf::kNineDigitStyle, ".id2", r);
    EXPECT_EQ(content("residu.id2"), "  0.00000E+00\n");
    EXPECT_EQ(content("fpar.id2"), "     $ 0.000000E+00\n     $,\n");
    EXPECT_EQ(content("resu.id2"), "  1.E-50    rho\n");
}

TEST(LabelledRecords, ShortestStyleNeverBreaksARecord) {
    std::vector<double> v;
    for (int j = 0; j < 12; ++j) v.push_back(0.123456789 + j);
    const auto recs = labelled_records(pf::ListStyle::Shortest, v, " TA");
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].substr(recs[0].size() - 4), "  TA");
}

// ---- labelled records of the results file --------------------------------

TEST(LabelledRecords, ShortListKeepsThePlainLayout) {
    const std::vector<double> v = {0.5, -1.25};
    const auto recs = labelled_records(pf::ListStyle::NineDigit, v, "    rho");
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
    EXPECT_EQ(labelled_records(pf::ListStyle::NineDigit, v, "    amplitudes "), plain);
}

TEST(LabelledRecords, LastOfManyValuesGoesWithThePushedLabel) {
    std::vector<double> v;
    for (int j = 0; j < 12; ++j) v.push_back(0.123456789 + j);
    const auto recs = labelled_records(pf::ListStyle::NineDigit, v, "    amplitudes ");
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0], "  0.123456789  1.12345679  2.12345679  3.12345679  4.12345679  5.12345679");
    EXPECT_EQ(recs[1], "  6.12345679  7.12345679  8.12345679  9.12345679  10.1234568");
    EXPECT_EQ(recs[2], "  11.1234568    amplitudes ");
}

TEST(LabelledRecords, SixPositionsCarryTheLastValueToTheLabel) {
    const std::vector<double> rho = {-0.123456789, 1.23456789, 2.34567891, -3.45678912, 4.56789123, 5.67891234};
    const auto recs = labelled_records(pf::ListStyle::NineDigit, rho, "    rho");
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
    for (const auto& r : labelled_records(pf::ListStyle::NineDigit, rho, "    rho")) recs.push_back(r);
    for (const auto& r : labelled_records(pf::ListStyle::NineDigit, xi, "    xi")) recs.push_back(r);
    for (const auto& r : labelled_records(pf::ListStyle::NineDigit, tq, "    amplitudes ")) recs.push_back(r);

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
