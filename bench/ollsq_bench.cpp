// ollsq with the covariance against LAPACK doing the same work: pivoted QR
// (dgeqp3), QᵀB (dormqr), the triangular solve (dtrtrs), (RᵀR)⁻¹ (dpotri)
// and the permutations back to the input column order. Both sides start each
// iteration by copying the untouched problem into their work arrays (LAPACK
// gets a column-major copy prepared once, outside the timing).
#include "lapack.h"
#include "ollsq.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

// One random problem in both storage orders. The const copy each benchmark builds for a given size
// holds the same numbers, so the two timings compare like with like.
struct Data {
    int m, n;
    std::vector<double> a, b, acm;  // row-by-row A, b, column-major A

    Data(int m_, int n_) : m(m_), n(n_), a(static_cast<size_t>(m_) * n_), b(m_), acm(a.size()) {
        // The seed depends on the size alone, 100005 for 100 by 5, so repeated runs and both
        // benchmarks draw the same values. A is drawn before b, and changing that order would
        // change the problem.
        std::mt19937_64 gen(static_cast<unsigned>(m_ * 1000 + n_));
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (double& v : a) v = u(gen);
        for (double& v : b) v = u(gen);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) acm[static_cast<size_t>(j) * m + i] = a[static_cast<size_t>(i) * n + j];
    }
};

void BM_ollsq(benchmark::State& state) {
    const Data d(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<double> a(d.a.size()), b(d.b.size()), x(d.n), aux(2 * d.n);
    std::vector<int> ipiv(d.n);
    int ier = 0;
    for (auto _ : state) {
        std::memcpy(a.data(), d.a.data(), a.size() * sizeof(double));
        std::memcpy(b.data(), d.b.data(), b.size() * sizeof(double));
        pf::ollsq(a.data(), b.data(), x.data(), d.m, d.n, 1, 1, ipiv.data(), aux.data(), ier);
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(x.data());
    }
    if (ier != 0) state.SkipWithError("ollsq failed");
}

void BM_lapack(benchmark::State& state) {
    const Data d(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const int m = d.m, n = d.n, one = 1;
    std::vector<double> a(d.acm.size()), b(d.b.size()), x(n), tau(n), cov(static_cast<size_t>(n) * n);
    std::vector<int> jpvt(n);
    // An lwork of -1 makes the next two calls workspace queries: they leave the matrices alone and
    // put the best work size into w1 and w2. One buffer of the larger size then serves both
    // routines.
    int info = 0, lwork = -1;
    double w1 = 0.0, w2 = 0.0;
    dgeqp3_(&m, &n, a.data(), &m, jpvt.data(), tau.data(), &w1, &lwork, &info);
    dormqr_("L", "T", &m, &one, &n, a.data(), &m, tau.data(), b.data(), &m, &w2, &lwork, &info, 1, 1);
    lwork = static_cast<int>(std::max(w1, w2));
    std::vector<double> work(lwork);
    for (auto _ : state) {
        std::memcpy(a.data(), d.acm.data(), a.size() * sizeof(double));
        std::memcpy(b.data(), d.b.data(), b.size() * sizeof(double));
        // On entry dgeqp3 takes a nonzero jpvt entry as a column to move to the front, so the
        // permutation left by the previous iteration has to be cleared for free pivoting.
        std::fill(jpvt.begin(), jpvt.end(), 0);
        dgeqp3_(&m, &n, a.data(), &m, jpvt.data(), tau.data(), work.data(), &lwork, &info);
        dormqr_("L", "T", &m, &one, &n, a.data(), &m, tau.data(), b.data(), &m, work.data(), &lwork, &info, 1, 1);
        // R is the upper triangle of the first n rows of a, still with leading dimension m. The
        // solution replaces the first n entries of b, in pivoted order.
        dtrtrs_("U", "N", "N", &n, &one, a.data(), &m, b.data(), &m, &info, 1, 1, 1);
        // Column j of the pivoted matrix was input column jpvt[j], counted from 1. With jpvt = {3,
        // 1, 2}, b[0] goes to x[2].
        for (int j = 0; j < n; ++j) x[jpvt[j] - 1] = b[j];
        // R is also the Cholesky factor of the pivoted AᵀA, which is why dpotri can invert from
        // it. It overwrites R, so the triangular solve must come first.
        dpotri_("U", &n, a.data(), &m, &info, 1);
        for (int j = 0; j < n; ++j) {
            // Only the upper triangle holds the inverse, so each element is written to both
            // mirrored places of cov.
            for (int i = 0; i <= j; ++i) {
                const double c = a[static_cast<size_t>(j) * m + i];
                const size_t r = jpvt[i] - 1, s = jpvt[j] - 1;
                cov[r * n + s] = c;
                cov[s * n + r] = c;
            }
        }
        benchmark::DoNotOptimize(cov.data());
        benchmark::DoNotOptimize(x.data());
    }
    if (info != 0) state.SkipWithError("LAPACK failed");
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Args({100, 5})->Args({400, 41})->Args({400, 101})->Args({400, 269})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_ollsq)->Apply(sizes);
BENCHMARK(BM_lapack)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
