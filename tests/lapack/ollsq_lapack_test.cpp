// ollsq against LAPACK on random well-conditioned problems: the solutions
// against dgels, the residual sums against the residual rows dgels leaves,
// the covariance against (AᵀA)⁻¹ = (RᵀR)⁻¹ from dgeqrf and dpotri.
#include "lapack.h"
#include "ollsq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

struct Shape {
    int m, n, l;
    unsigned seed;
};

std::string shape_name(const ::testing::TestParamInfo<Shape>& info) {
    return std::to_string(info.param.m) + "x" + std::to_string(info.param.n) + "_L" + std::to_string(info.param.l);
}

// Largest |got - want| over the largest |want| (or absolute when want is 0).
double rel_diff(const std::vector<double>& got, const std::vector<double>& want) {
    double d = 0.0, w = 0.0;
    for (size_t i = 0; i < got.size(); ++i) {
        d = std::max(d, std::fabs(got[i] - want[i]));
        w = std::max(w, std::fabs(want[i]));
    }
    return w > 0.0 ? d / w : d;
}

class OllsqLapack : public ::testing::TestWithParam<Shape> {};

TEST_P(OllsqLapack, AgreesWithLapack) {
    const auto [m, n, l, seed] = GetParam();
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_real_distribution<double> scale(0.5, 2.0);
    // Uniform entries, each column scaled differently so that the pivot order
    // is far from the identity; condition numbers stay small.
    std::vector<double> colscale(n);
    for (double& s : colscale) s = scale(gen);
    std::vector<double> a(static_cast<size_t>(m) * n), b(static_cast<size_t>(m) * l);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) a[i * n + j] = u(gen) * colscale[j];
    for (double& v : b) v = u(gen);

    // Column-major copies for LAPACK.
    std::vector<double> acm(a.size()), bcm(b.size());
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < n; ++j) acm[j * m + i] = a[i * n + j];
        for (int c = 0; c < l; ++c) bcm[c * m + i] = b[i * l + c];
    }

    // ollsq, with the covariance.
    std::vector<double> x(static_cast<size_t>(n) * l), aux(std::max(2 * n, l));
    std::vector<int> ipiv(n);
    int ier = 99;
    std::vector<double> ao = a, bo = b;
    pf::ollsq(ao.data(), bo.data(), x.data(), m, n, l, 1, ipiv.data(), aux.data(), ier);
    ASSERT_EQ(ier, 0);
    bool permuted = false;
    for (int k = 0; k < n; ++k) permuted = permuted || ipiv[k] != k + 1;
    EXPECT_TRUE(permuted) << "the case should exercise the interchanges";

    // dgels: solution in rows 1..n of B, residual components in rows n+1..m.
    std::vector<double> aq = acm, bq = bcm;
    int info = 0, lwork = -1;
    double wq = 0.0;
    dgels_("N", &m, &n, &l, aq.data(), &m, bq.data(), &m, &wq, &lwork, &info, 1);
    ASSERT_EQ(info, 0);
    lwork = static_cast<int>(wq);
    std::vector<double> work(lwork);
    dgels_("N", &m, &n, &l, aq.data(), &m, bq.data(), &m, work.data(), &lwork, &info, 1);
    ASSERT_EQ(info, 0);
    std::vector<double> xl(x.size()), rss(l, 0.0), rss_got(l);
    for (int c = 0; c < l; ++c) {
        for (int j = 0; j < n; ++j) xl[j * l + c] = bq[c * m + j];
        for (int i = n; i < m; ++i) rss[c] += bq[c * m + i] * bq[c * m + i];
        rss_got[c] = aux[c];
    }
    EXPECT_LT(rel_diff(x, xl), 1e-10) << "X";
    EXPECT_LT(rel_diff(rss_got, rss), 1e-10) << "residual sums";

    // (AᵀA)⁻¹ from the triangular factor of an unpivoted QR.
    std::vector<double> ar = acm, tau(n);
    lwork = -1;
    dgeqrf_(&m, &n, ar.data(), &m, tau.data(), &wq, &lwork, &info);
    ASSERT_EQ(info, 0);
    lwork = static_cast<int>(wq);
    work.assign(lwork, 0.0);
    dgeqrf_(&m, &n, ar.data(), &m, tau.data(), work.data(), &lwork, &info);
    ASSERT_EQ(info, 0);
    dpotri_("U", &n, ar.data(), &m, &info, 1);
    ASSERT_EQ(info, 0);
    std::vector<double> cl(static_cast<size_t>(n) * n), cov(ao.begin(), ao.begin() + static_cast<long>(n) * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i <= j; ++i) cl[i * n + j] = cl[j * n + i] = ar[j * m + i];
    EXPECT_LT(rel_diff(cov, cl), 1e-10) << "covariance";
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < j; ++i) ASSERT_EQ(cov[i * n + j], cov[j * n + i]) << "covariance symmetric";
}

INSTANTIATE_TEST_SUITE_P(Random, OllsqLapack,
                         ::testing::Values(Shape{5, 5, 1, 1}, Shape{100, 5, 1, 2}, Shape{60, 17, 3, 3},
                                           Shape{400, 41, 1, 4}, Shape{400, 101, 1, 5}, Shape{400, 101, 3, 6},
                                           Shape{269, 269, 1, 7}, Shape{400, 269, 1, 8}),
                         shape_name);

}  // namespace
