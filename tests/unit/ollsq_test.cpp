// Unit tests of the Householder least-squares solver on small problems whose
// results are known in closed form.
#include "ollsq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using pf::ollsq;
using pf::ollsq1;

// Fills x and aux before a solve, so an element the solver leaves alone is still NaN afterwards,
// and one it reads too early spoils the result visibly.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Relative closeness for values of order one.
void expect_close(double got, double want, const char* what) {
    EXPECT_NEAR(got, want, 1e-14 * (1.0 + std::fabs(want))) << what;
}

// One problem, with the caller's arrays sized as the interface requires.
struct Problem {
    // Matrices are stored row by row: a is m x n, b is m x l, x is n x l. The start values 99 of
    // ier and -7 of ipiv are results no return path produces, so they show whether the solver
    // wrote there.
    int m, n, l;
    std::vector<double> a, b, x, aux;
    std::vector<int> ipiv;
    int ier = 99;

    Problem(int m_, int n_, int l_, std::vector<double> a_, std::vector<double> b_)
        : m(m_),
          n(n_),
          l(l_),
          a(std::move(a_)),
          b(std::move(b_)),
          x(static_cast<size_t>(n_) * l_, kNaN),
          aux(static_cast<size_t>(std::max(2 * n_, l_)), kNaN),
          ipiv(static_cast<size_t>(n_), -7) {}

    // Overwrites a and b, so a Problem is good for one solve. Tests that need the input afterwards
    // keep their own copy, such as a0.
    void solve(int icov) { ollsq(a.data(), b.data(), x.data(), m, n, l, icov, ipiv.data(), aux.data(), ier); }
};

// Compares the representation, not the value: 0.0 and -0.0 differ, while a NaN equals a NaN of the
// same bits. The second matters for failed solves, where x still holds its NaN filling.
bool same_bits(double u, double v) { return std::memcmp(&u, &v, sizeof u) == 0; }

void expect_same_bits(const std::vector<double>& got, const std::vector<double>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_TRUE(same_bits(got[i], want[i])) << what << "[" << i << "]: " << got[i] << " vs " << want[i];
    }
}

// AᵀA of a row-by-row m x n matrix.
std::vector<double> normal_matrix(const std::vector<double>& a, int m, int n) {
    std::vector<double> g(static_cast<size_t>(n) * n, 0.0);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            for (int i = 0; i < m; ++i) g[r * n + c] += a[i * n + r] * a[i * n + c];
    return g;
}

// The generator is taken by reference and advances with each call, so inserting or reordering
// calls in a test changes the matrices drawn after that point.
std::vector<double> random_matrix(std::mt19937_64& gen, size_t count) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(count);
    for (double& e : v) e = u(gen);
    return v;
}

// The method exactly as described, column by column with every sum in
// increasing index order. The solver visits independent elements in a
// different order for speed; it must give the same bits.
namespace plain {

// Back substitution, optional covariance and residual sums from a finished factorization. On entry
// R lies above the diagonal of A with its diagonal in Aux(N+1..2N), and B holds QᵀB. The
// covariance C shares the storage of A, so asking for it destroys the factorization.
void finish(double* a, double* b, double* x, long M, long N, long L, int icov, const int* ipiv, double* aux, int& ier) {
    auto A = [=](long i, long j) -> double& { return a[(i - 1) * N + j - 1]; };
    auto B = [=](long i, long l) -> double& { return b[(i - 1) * L + l - 1]; };
    auto X = [=](long j, long l) -> double& { return x[(j - 1) * L + l - 1]; };
    auto Aux = [=](long k) -> double& { return aux[k - 1]; };
    auto C = A;
    double p = 1.0 / Aux(2 * N);
    for (long l = 1; l <= L; ++l) X(N, l) = p * B(N, l);
    // Solves from the last row upwards and undoes interchange i on X straight after row i. Rows of
    // R above i were not touched by that interchange, so the next row up needs X in the order from
    // before it.
    for (long i = N - 1; i >= 1; --i) {
        const long ip = ipiv[i - 1];
        p = 1.0 / Aux(N + i);
        for (long l = 1; l <= L; ++l) {
            double h = B(i, l);
            for (long j = i + 1; j <= N; ++j) h = h - A(i, j) * X(j, l);
            if (ip != i) X(i, l) = X(ip, l);
            X(ip, l) = p * h;
        }
    }
    if (icov != 0) {
        const double d = 1.0 / Aux(2 * N);
        C(N, N) = d * d;
        // The factorization interchanged only rows k to M, which leaves the rows of R above k in
        // an older column order. Bring them to the final order now; doing this before the back
        // substitution would break it, since that undoes the interchanges one row at a time.
        for (long k = 2; k <= N; ++k)
            if (ipiv[k - 1] > k)
                for (long i = 1; i <= k - 1; ++i) std::swap(A(i, k), A(i, ipiv[k - 1]));
        // Builds C = (RᵀR)⁻¹ in the lower triangle without inverting R, using R·C = R⁻ᵀ, which is
        // zero above its diagonal. Going from the last column to the first makes the elements of C
        // on the right available when needed, and R stays intact in the strict upper triangle
        // meanwhile.
        for (long j = N; j >= 2; --j) {
            for (long i = j - 1; i >= 1; --i) {
                double sum = 0.0;
                for (long l = i + 1; l <= N; ++l) sum = sum + A(i, l) * C(std::max(l, j), std::min(l, j));
                const double s = -sum;
                C(j, i) = s / Aux(N + i);
            }
            // The diagonal element is (1/r)·(1/r − Σ A(j-1,l)·C(l,j-1)), with r the diagonal
            // element of R. The first factor is parked in C while s collects the bracket.
            double s = 1.0 / Aux(N + j - 1);
            C(j - 1, j - 1) = s;
            for (long l = j; l <= N; ++l) s = s - A(j - 1, l) * C(l, j - 1);
            C(j - 1, j - 1) = C(j - 1, j - 1) * s;
        }
        // Mirroring overwrites R, so it has to wait until the whole lower triangle is done. The
        // interchanges below then work on a full symmetric matrix.
        for (long j = 2; j <= N; ++j)
            for (long i = 1; i <= j - 1; ++i) C(i, j) = C(j, i);
        // Interchanges are undone in reverse order, first on the columns and then on the rows,
        // which returns C to the column order of the input.
        for (long j = N; j >= 1; --j)
            if (ipiv[j - 1] > j)
                for (long i = 1; i <= N; ++i) std::swap(C(i, j), C(i, ipiv[j - 1]));
        for (long j = N; j >= 1; --j)
            if (ipiv[j - 1] > j)
                for (long i = 1; i <= N; ++i) std::swap(C(j, i), C(ipiv[j - 1], i));
    }
    // Rows N+1 to M of QᵀB are what the fit cannot reach, so their squares sum to the residual.
    // This comes last: when L exceeds N the sums run over the diagonal of R in Aux, which the
    // steps above divide by.
    for (long l = 1; l <= L; ++l) {
        double sum = 0.0;
        for (long i = N + 1; i <= M; ++i) sum = sum + B(i, l) * B(i, l);
        Aux(l) = sum;
    }
    ier = 0;
}

// Householder factorization with column interchanges. Returns ier = -2 for M < N, -1 if no column
// has a positive sum of squares, k - 1 if column k falls below the tolerance, and 0 after finish()
// has run. On a failure X is not written.
void ollsq(double* a, double* b, double* x, long M, long N, long L, int icov, int* ipiv, double* aux, int& ier) {
    if (M < N) {
        ier = -2;
        return;
    }
    auto A = [=](long i, long j) -> double& { return a[(i - 1) * N + j - 1]; };
    auto B = [=](long i, long l) -> double& { return b[(i - 1) * L + l - 1]; };
    auto Aux = [=](long k) -> double& { return aux[k - 1]; };
    double piv = 0.0;
    long kpiv = 1;
    for (long j = 1; j <= N; ++j) {
        ipiv[j - 1] = static_cast<int>(j);
        double sum = 0.0;
        for (long i = 1; i <= M; ++i) sum = sum + A(i, j) * A(i, j);
        Aux(j) = sum;
        // Strictly greater, so of equal sums the lower column wins.
        if (sum > piv) {
            piv = sum;
            kpiv = j;
        }
    }
    if (piv <= 0.0) {
        ier = -1;
        return;
    }
    double sig = std::sqrt(piv);
    // The tolerance is relative to the largest column norm, so scaling the whole matrix does not
    // change the rank decision. A norm of √14 gives about 3.7e-14.
    const double tol = sig * 1e-14;
    for (long k = 1; k <= N; ++k) {
        if (kpiv > k) {
            std::swap(Aux(k), Aux(kpiv));
            for (long i = k; i <= M; ++i) std::swap(A(i, k), A(i, kpiv));
        }
        // The norm is summed afresh from the elements, because Aux(k) has been reduced by repeated
        // subtraction and may be mostly rounding error. For k = 1 the sum is still the directly
        // computed one.
        if (k > 1) {
            double sum = 0.0;
            for (long i = k; i <= M; ++i) sum = sum + A(i, k) * A(i, k);
            sig = std::sqrt(sum);
            if (sig - tol <= 0.0) {
                ier = static_cast<int>(k - 1);
                return;
            }
        }
        double h = A(k, k);
        // Giving sig the sign of h makes h + sig an addition of like signs, free of cancellation.
        // R's diagonal element is then -sig, hence negative when h is zero or positive.
        sig = h >= 0.0 ? std::fabs(sig) : -std::fabs(sig);
        // ipiv(k) ends as the column exchanged at step k, not as a permutation. With two columns
        // and the second taken first, step 1 gives {2, 1} and step 2 gives {2, 2}.
        ipiv[kpiv - 1] = ipiv[k - 1];
        ipiv[k - 1] = static_cast<int>(kpiv);
        double beta = h + sig;
        // The diagonal of A keeps the first element of the reflection vector v, so the diagonal of
        // R goes to Aux. The factor set next, 1/(sig·(h + sig)), equals 2/(vᵀv).
        A(k, k) = beta;
        beta = 1.0 / (sig * beta);
        Aux(N + k) = -sig;
        if (k < N) {
            piv = 0.0;
            kpiv = k + 1;
            for (long j = k + 1; j <= N; ++j) {
                double sum = 0.0;
                for (long i = k; i <= M; ++i) sum = sum + A(i, k) * A(i, j);
                h = beta * sum;
                for (long i = k; i <= M; ++i) A(i, j) = A(i, j) - A(i, k) * h;
                // A reflection keeps the column's length, so the sum over the remaining rows is
                // the old sum less the square of the new A(k, j). It must follow the update of
                // column j. For sums 14 and 2 with A(1,2)² = 25/14, 3/14 remains.
                Aux(j) = Aux(j) - A(k, j) * A(k, j);
                if (Aux(j) - piv > 0.0) {
                    piv = Aux(j);
                    kpiv = j;
                }
            }
        }
        for (long l = 1; l <= L; ++l) {
            double sum = 0.0;
            for (long i = k; i <= M; ++i) sum = sum + A(i, k) * B(i, l);
            h = beta * sum;
            for (long i = k; i <= M; ++i) B(i, l) = B(i, l) - A(i, k) * h;
        }
    }
    finish(a, b, x, M, N, L, icov, ipiv, aux, ier);
}

}  // namespace plain

// --- Worked examples -------------------------------------------------------

TEST(Ollsq, SingleColumn) {
    // a = (1, 2, 3), b = (2, 3, 7): X = 29/14, C = 1/14,
    // residual sum 62 - 29²/14 = 27/14, R = (-√14).
    Problem p(3, 1, 1, {1, 2, 3}, {2, 3, 7});
    p.solve(1);
    ASSERT_EQ(p.ier, 0);
    expect_close(p.x[0], 29.0 / 14.0, "X");
    expect_close(p.a[0], 1.0 / 14.0, "C");
    expect_close(p.aux[0], 27.0 / 14.0, "residual sum");
    // The first element, 1, is positive, so sig is +√14 and its negative is stored.
    expect_close(p.aux[1], -std::sqrt(14.0), "R(1,1)");
    EXPECT_EQ(p.ipiv[0], 1);
}

TEST(Ollsq, ThreeByTwoWithTiedColumns) {
    Problem p(3, 2, 1, {1, 0, 0, 1, 1, 1}, {1, 2, 4});
    p.solve(0);
    ASSERT_EQ(p.ier, 0);
    expect_close(p.x[0], 4.0 / 3.0, "X(1)");
    expect_close(p.x[1], 7.0 / 3.0, "X(2)");
    expect_close(p.aux[0], 1.0 / 3.0, "residual sum");
    expect_close(p.aux[2], -std::sqrt(2.0), "R(1,1)");
    // R(1,2)² is 1/2, which leaves 2 − 1/2 = 3/2 for the second column.
    expect_close(p.aux[3], -std::sqrt(1.5), "R(2,2)");
    EXPECT_EQ(p.ipiv, (std::vector<int>{1, 2}));  // equal sums: the first wins

    Problem q(3, 2, 1, {1, 0, 0, 1, 1, 1}, {1, 2, 4});
    q.solve(1);
    ASSERT_EQ(q.ier, 0);
    // Exact equality is expected because the covariance may not influence the solution.
    expect_same_bits(q.x, p.x, "X with and without covariance");
    // AᵀA = [[2, 1], [1, 2]] has determinant 3, so its inverse is [[2, -1], [-1, 2]] / 3.
    const double c[4] = {2.0 / 3.0, -1.0 / 3.0, -1.0 / 3.0, 2.0 / 3.0};
    for (int i = 0; i < 4; ++i) expect_close(q.a[i], c[i], "C");
    expect_close(q.aux[0], 1.0 / 3.0, "residual sum");
}

TEST(Ollsq, ThreeByTwoWithInterchange) {
    // The second column (sum 14) is taken first; AᵀA = [[2,5],[5,14]] has
    // determinant 3. After the first reflection the second diagonal element
    // is negative, so R(2,2) = +√(3/14).
    Problem p(3, 2, 1, {1, 2, 0, 1, 1, 3}, {1, 2, 4});
    p.solve(1);
    ASSERT_EQ(p.ier, 0);
    expect_close(p.x[0], -10.0 / 3.0, "X(1)");
    expect_close(p.x[1], 7.0 / 3.0, "X(2)");
    expect_close(p.aux[0], 1.0 / 3.0, "residual sum");
    EXPECT_EQ(p.ipiv, (std::vector<int>{2, 2}));
    expect_close(p.aux[2], -std::sqrt(14.0), "R(1,1)");
    expect_close(p.aux[3], std::sqrt(3.0 / 14.0), "R(2,2)");
    const double c[4] = {14.0 / 3.0, -5.0 / 3.0, -5.0 / 3.0, 2.0 / 3.0};
    for (int i = 0; i < 4; ++i) expect_close(p.a[i], c[i], "C in input column order");
}

TEST(Ollsq, RegularSquareMatrixGivesExactSolution) {
    // x = (1, -2, 3) solves A·x = b exactly.
    const std::vector<double> a0 = {2, 1, 1, 1, 3, 2, 1, 0, 0};
    Problem p(3, 3, 1, a0, {3, 1, 1});
    p.solve(1);
    ASSERT_EQ(p.ier, 0);
    expect_close(p.x[0], 1.0, "X(1)");
    expect_close(p.x[1], -2.0, "X(2)");
    expect_close(p.x[2], 3.0, "X(3)");
    EXPECT_EQ(p.aux[0], 0.0);  // M = N: no residual rows
    // Formed from the untouched a0, since p.a holds C by now. Multiplying the two and comparing
    // with the unit matrix avoids writing the inverse out.
    const std::vector<double> g = normal_matrix(a0, 3, 3);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            double s = 0.0;
            for (int k = 0; k < 3; ++k) s += p.a[r * 3 + k] * g[k * 3 + c];
            EXPECT_NEAR(s, r == c ? 1.0 : 0.0, 1e-13) << "C·AᵀA at " << r << "," << c;
        }
    }
}

TEST(Ollsq, EqualLargestNormsTakeTheLowerColumnFirst) {
    // Columns 2 and 3 have the same, largest, sum 9; column 2 goes first and
    // column 3 (remaining sum 9 against 1) second.
    Problem p(3, 3, 1, {1, 0, 0, 0, 3, 0, 0, 0, 3}, {2, 6, -3});
    p.solve(0);
    ASSERT_EQ(p.ier, 0);
    // Step 1 exchanges columns 1 and 2, which puts the sum 1 in position 2; step 2 therefore takes
    // position 3, and step 3 has no choice left.
    EXPECT_EQ(p.ipiv, (std::vector<int>{2, 3, 3}));
    expect_close(p.x[0], 2.0, "X(1)");
    expect_close(p.x[1], 2.0, "X(2)");
    expect_close(p.x[2], -1.0, "X(3)");
}

// --- Failure codes and the state they leave --------------------------------

struct RankCase {
    const char* name;
    int m, n;
    std::vector<double> a;
    // For these cases the expected code is the rank, the number of columns accepted before the
    // first one below the tolerance.
    int ier;
};

class OllsqRank : public ::testing::TestWithParam<RankCase> {};

TEST_P(OllsqRank, ReportsTheRankAndLeavesXUnwritten) {
    const RankCase& rc = GetParam();
    std::vector<double> b(static_cast<size_t>(rc.m));
    for (int i = 0; i < rc.m; ++i) b[i] = 1.0 + i;
    Problem p(rc.m, rc.n, 1, rc.a, b);
    // Covariance is requested too, so a failed factorization must stop before that stage as well.
    p.solve(1);
    EXPECT_EQ(p.ier, rc.ier);
    for (double v : p.x) EXPECT_TRUE(std::isnan(v)) << "X was written";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OllsqRank,
    ::testing::Values(RankCase{"ZeroSecondColumn", 4, 3, {1, 0, 2, 2, 0, 1, 0, 0, 3, 1, 0, 1}, 2},
                      RankCase{"ZeroFirstColumn", 3, 2, {0, 1, 0, 2, 0, 3}, 1},
                      // Columns 1 and 3 equal: after column 1 is used, column 3's
                      // remaining norm is at rounding level, below the tolerance.
                      RankCase{"IdenticalColumns", 4, 3, {0.3, 1, 0.3, 0.7, -2, 0.7, 1.1, 0.5, 1.1, -0.9, 0, -0.9}, 2},
                      RankCase{"IdenticalPairOfTwo", 5, 2, {0.1, 0.1, 0.2, 0.2, 0.3, 0.3, 0.4, 0.4, 0.5, 0.5}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Ollsq, ZeroMatrix) {
    const std::vector<double> a0(12, 0.0);
    const std::vector<double> b0 = {1, 2, 3, 4};
    Problem p(4, 3, 1, a0, b0);
    p.solve(1);
    EXPECT_EQ(p.ier, -1);
    // A zero matrix is noticed only after the column sums are formed. Hence ipiv and the first N
    // elements of aux are written, while the second half, meant for the diagonal of R, is still
    // NaN.
    EXPECT_EQ(p.ipiv, (std::vector<int>{1, 2, 3}));
    for (int j = 0; j < 3; ++j) EXPECT_EQ(p.aux[j], 0.0);
    for (int j = 3; j < 6; ++j) EXPECT_TRUE(std::isnan(p.aux[j]));
    EXPECT_EQ(p.a, a0);
    EXPECT_EQ(p.b, b0);
    for (double v : p.x) EXPECT_TRUE(std::isnan(v));
}

TEST(Ollsq, FewerRowsThanColumnsChangesNothing) {
    const std::vector<double> a0 = {1, 2, 3, 4, 5, 6};
    Problem p(2, 3, 1, a0, {1, 2});
    p.solve(1);
    EXPECT_EQ(p.ier, -2);
    EXPECT_EQ(p.a, a0);
    EXPECT_EQ(p.b, (std::vector<double>{1, 2}));
    EXPECT_EQ(p.ipiv, (std::vector<int>(3, -7)));
    for (double v : p.aux) EXPECT_TRUE(std::isnan(v));
    for (double v : p.x) EXPECT_TRUE(std::isnan(v));
}

// --- Right-hand sides -------------------------------------------------------

TEST(Ollsq, RightHandSideMayBeAWindowOfALongerArray) {
    // B is passed as the address of its first used element; the values around
    // the window stay untouched and B holds QᵀB afterwards.
    std::vector<double> store = {-5, -6, 1, 2, 4, -8};
    std::vector<double> a = {1, 0, 0, 1, 1, 1};
    std::vector<double> x(2), aux(4);
    std::vector<int> ipiv(2);
    int ier = 99;
    ollsq(a.data(), store.data() + 2, x.data(), 3, 2, 1, 1, ipiv.data(), aux.data(), ier);
    ASSERT_EQ(ier, 0);
    EXPECT_EQ(store[0], -5.0);
    EXPECT_EQ(store[1], -6.0);
    EXPECT_EQ(store[5], -8.0);
    expect_close(x[0], 4.0 / 3.0, "X(1)");
    expect_close(x[1], 7.0 / 3.0, "X(2)");
    // The residual sum is the square of the single residual component.
    expect_close(store[4] * store[4], 1.0 / 3.0, "residual component²");
}

TEST(Ollsq, SeveralRightHandSidesSolveEachColumnAsAlone) {
    std::mt19937_64 gen(11);
    const int m = 9, n = 4, l = 3;
    const std::vector<double> a0 = random_matrix(gen, m * n);
    const std::vector<double> b0 = random_matrix(gen, m * l);
    Problem all(m, n, l, a0, b0);
    all.solve(1);
    ASSERT_EQ(all.ier, 0);
    for (int c = 0; c < l; ++c) {
        std::vector<double> bc(m);
        for (int i = 0; i < m; ++i) bc[i] = b0[i * l + c];
        Problem one(m, n, 1, a0, bc);
        one.solve(1);
        ASSERT_EQ(one.ier, 0);
        for (int j = 0; j < n; ++j) EXPECT_TRUE(same_bits(all.x[j * l + c], one.x[j])) << "X(" << j << "," << c << ")";
        EXPECT_TRUE(same_bits(all.aux[c], one.aux[0])) << "residual sum " << c;
        // C depends on A alone, so the number of right-hand sides may not change a bit of it.
        expect_same_bits(all.a, one.a, "covariance");
    }
}

TEST(Ollsq1, NewRightHandSideMatchesAFreshSolve) {
    std::mt19937_64 gen(5);
    const int m = 8, n = 4, l = 2;
    const std::vector<double> a0 = random_matrix(gen, m * n);
    const std::vector<double> b1 = random_matrix(gen, m * l);
    const std::vector<double> b2 = random_matrix(gen, m * l);

    for (int icov : {0, 1}) {
        Problem kept(m, n, l, a0, b1);
        // Solved without covariance, because C would replace the factorization that ollsq1 needs.
        // With L = 2 below N = 4, the residual sums in aux also leave the diagonal of R alone.
        kept.solve(0);
        ASSERT_EQ(kept.ier, 0);
        std::vector<double> b = b2;
        std::vector<double> x(static_cast<size_t>(n) * l, kNaN);
        int ier = 99;
        ollsq1(kept.a.data(), b.data(), x.data(), m, n, l, icov, kept.ipiv.data(), kept.aux.data(), ier);
        EXPECT_EQ(ier, 0);

        Problem fresh(m, n, l, a0, b2);
        fresh.solve(icov);
        ASSERT_EQ(fresh.ier, 0);
        // The reflection of ollsq1 is the same arithmetic with both signs
        // flipped, so the results agree to the bit.
        expect_same_bits(x, fresh.x, "X");
        expect_same_bits(b, fresh.b, "QᵀB");
        // Covers the residual sums of b2, which must have replaced those of b1, and the diagonal
        // of R behind them.
        expect_same_bits(kept.aux, fresh.aux, "aux");
        if (icov != 0) expect_same_bits(kept.a, fresh.a, "covariance");
    }
}

TEST(Ollsq1, RefusesFewerRowsThanColumns) {
    // Without the check the reflections would read diagonal elements beyond
    // the m·n elements of A.
    std::vector<double> a = {1, 2, 3, 4, 5, 6}, b = {1, 2}, x(3, kNaN), aux(6, kNaN);
    std::vector<int> ipiv = {1, 2, 3};
    int ier = 99;
    ollsq1(a.data(), b.data(), x.data(), 2, 3, 1, 0, ipiv.data(), aux.data(), ier);
    EXPECT_EQ(ier, -2);
    EXPECT_EQ(a, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(b, (std::vector<double>{1, 2}));
    for (double v : x) EXPECT_TRUE(std::isnan(v));
}

// --- Random problems: normal equations, covariance ---------------------------

TEST(Ollsq, RandomProblemsSatisfyTheNormalEquations) {
    std::mt19937_64 gen(2024);
    for (auto [m, n] : {std::pair{7, 7}, std::pair{20, 5}, std::pair{60, 17}}) {
        const std::vector<double> a0 = random_matrix(gen, static_cast<size_t>(m) * n);
        const std::vector<double> b0 = random_matrix(gen, m);
        Problem p(m, n, 1, a0, b0);
        p.solve(1);
        ASSERT_EQ(p.ier, 0);
        // Aᵀ(b − A·x) = 0 and the residual sum equals |b − A·x|².
        std::vector<double> r(b0);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) r[i] -= a0[i * n + j] * p.x[j];
        double rss = 0.0;
        for (double v : r) rss += v * v;
        // The constant 1 in the tolerance is needed for the 7 x 7 shape: aux[0] is an empty sum
        // there, while rss holds the squared rounding errors of the solution.
        EXPECT_NEAR(p.aux[0], rss, 1e-12 * (1.0 + rss));
        for (int j = 0; j < n; ++j) {
            double s = 0.0;
            for (int i = 0; i < m; ++i) s += a0[i * n + j] * r[i];
            EXPECT_NEAR(s, 0.0, 1e-12) << m << "x" << n << " column " << j;
        }
        const std::vector<double> g = normal_matrix(a0, m, n);
        for (int rr = 0; rr < n; ++rr) {
            for (int c = 0; c < n; ++c) {
                // No tolerance here: the two triangles must be equal, not merely close.
                EXPECT_EQ(p.a[rr * n + c], p.a[c * n + rr]) << "C symmetric";
                double s = 0.0;
                for (int k = 0; k < n; ++k) s += p.a[rr * n + k] * g[k * n + c];
                EXPECT_NEAR(s, rr == c ? 1.0 : 0.0, 1e-11) << m << "x" << n << " C·AᵀA at " << rr << "," << c;
            }
        }
    }
}

// --- Same bits as the plain column-by-column method ----------------------------

TEST(Ollsq, SameBitsAsThePlainMethod) {
    std::mt19937_64 gen(77);
    struct Shape {
        int m, n, l;
    };
    // Widths around the column blocks (32, 16, 8, 4, 2, 1) and the covariance blocks
    // of four rows; the last shapes are rank deficient.
    const Shape shapes[] = {{1, 1, 1},   {2, 2, 1},   {5, 3, 1},   {9, 5, 2},   {12, 6, 1},  {20, 7, 1},  {20, 8, 3},
                            {30, 9, 1},  {31, 10, 1}, {40, 15, 1}, {40, 16, 1}, {50, 17, 2}, {23, 23, 1}, {120, 37, 1},
                            {70, 63, 1}, {64, 64, 1}, {90, 65, 2}, {20, 6, 1},  {25, 9, 1}};
    for (Shape sh : shapes) {
        // One generator serves the whole list, so a shape inserted in the middle changes the
        // matrices of those after it.
        std::vector<double> a0 = random_matrix(gen, static_cast<size_t>(sh.m) * sh.n);
        const std::vector<double> b0 = random_matrix(gen, static_cast<size_t>(sh.m) * sh.l);
        // The two deficient shapes are recognised by m and n alone, so a new shape of 20 x 6 or 25
        // x 9 would be made deficient as well.
        const bool deficient = (sh.m == 20 && sh.n == 6) || (sh.m == 25 && sh.n == 9);
        if (sh.m == 20 && sh.n == 6) {
            for (int i = 0; i < sh.m; ++i) a0[i * sh.n + 4] = a0[i * sh.n + 1];  // identical columns
        }
        if (sh.m == 25 && sh.n == 9) {
            for (int i = 0; i < sh.m; ++i) a0[i * sh.n + 2] = 0.0;  // zero column
        }
        for (int icov : {0, 1}) {
            Problem fast(sh.m, sh.n, sh.l, a0, b0);
            fast.solve(icov);
            Problem slow(sh.m, sh.n, sh.l, a0, b0);
            plain::ollsq(slow.a.data(), slow.b.data(), slow.x.data(), sh.m, sh.n, sh.l, icov, slow.ipiv.data(),
                         slow.aux.data(), slow.ier);
            SCOPED_TRACE(std::to_string(sh.m) + "x" + std::to_string(sh.n) + " L=" + std::to_string(sh.l) +
                         " icov=" + std::to_string(icov));
            EXPECT_EQ(fast.ier, slow.ier);
            // One dependent or zero column leaves rank n − 1: 5 for the 20 x 6 shape and 8 for the
            // 25 x 9 one.
            EXPECT_EQ(fast.ier, deficient ? sh.n - 1 : 0);
            EXPECT_EQ(fast.ipiv, slow.ipiv);
            // These comparisons run for the deficient shapes too, so the partly reduced A and B
            // and the unwritten, still NaN, X must match as well.
            expect_same_bits(fast.a, slow.a, "A");
            expect_same_bits(fast.b, slow.b, "B");
            expect_same_bits(fast.x, slow.x, "X");
            expect_same_bits(fast.aux, slow.aux, "aux");
        }
    }
}

}  // namespace
