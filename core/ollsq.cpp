// Householder least squares with column pivoting (see ollsq.h).
//
// Every sum starts at 0 and adds its terms in increasing index order, and
// every element is computed from the same operands in the same order as in
// the plain column-by-column description of the method; the results are
// reproducible to the last bit. Only the order in which independent
// elements are visited differs from that description, so that the
// row-by-row storage is walked along its rows:
// - column sums of squares, and the reflections of the remaining columns
//   (32 adjacent columns at a time), are done row after row;
// - the covariance is built a few rows at a time, each row of C completed
//   into the upper triangle as soon as the factor R no longer needs that
//   row, so its sums read two rows of the array.
#include "ollsq.h"

#include <cmath>
#include <cstddef>

namespace pf {

namespace {

constexpr double kEps = 1e-14;  // relative rank tolerance

using Index = std::ptrdiff_t;

// 1-based views of the caller's row-by-row arrays.
struct Mat {
    double* p;
    Index cols;
    double& operator()(Index i, Index j) const { return p[(i - 1) * cols + (j - 1)]; }
    double* row(Index i, Index j) const { return p + (i - 1) * cols + (j - 1); }
};

// Step k, columns j0..j0+W-1 (all > k): h = beta·(sum over i = k..M of
// A(i, k)·A(i, j)), then A(i, j) = A(i, j) − A(i, k)·h for i = k..M.
template <int W>
void reflect_columns(const Mat& A, Index M, Index k, Index j0, double beta) {
    double acc[W];
    for (int w = 0; w < W; ++w) acc[w] = 0.0;
    for (Index i = k; i <= M; ++i) {
        const double aik = A(i, k);
        const double* r = A.row(i, j0);
        for (int w = 0; w < W; ++w) acc[w] = acc[w] + aik * r[w];
    }
    double h[W];
    for (int w = 0; w < W; ++w) h[w] = beta * acc[w];
    for (Index i = k; i <= M; ++i) {
        const double aik = A(i, k);
        double* r = A.row(i, j0);
        for (int w = 0; w < W; ++w) r[w] = r[w] - aik * h[w];
    }
}

// Elements C(j, i), j = j0, j0-1, ..., j0-P+1, for one i below all of them:
// C(j, i) = −(sum over l = i+1..N of A(i, l)·C(j, l)) / aux(N+i), where row j
// of the array already holds all of row j of C beyond column i.
template <int P>
void covariance_column(const Mat& A, Index N, Index i, Index j0, const double* aux) {
    const double* ri = A.row(i, 1);
    const double* rj[P];
    double acc[P];
    for (int q = 0; q < P; ++q) {
        rj[q] = A.row(j0 - q, 1);
        acc[q] = 0.0;
    }
    for (Index l = i + 1; l <= N; ++l) {
        const double a = ri[l - 1];
        for (int q = 0; q < P; ++q) acc[q] = acc[q] + a * rj[q][l - 1];
    }
    for (int q = 0; q < P; ++q) {
        const double s = -acc[q];
        A(j0 - q, i) = s / aux[N + i - 1];
    }
}

// The diagonal element C(j-1, j-1), once C(l, j-1) is known for l = j..N:
// s = 1/aux(N+j-1), then s minus each product A(j-1, l)·C(l, j-1) in turn,
// and C(j-1, j-1) = s_initial·s.
void covariance_diagonal(const Mat& A, Index N, Index j, const double* aux) {
    double s = 1.0 / aux[N + j - 2];
    A(j - 1, j - 1) = s;
    for (Index l = j; l <= N; ++l) s = s - A(j - 1, l) * A(l, j - 1);
    A(j - 1, j - 1) = A(j - 1, j - 1) * s;
}

// C is built in the lower triangle of A (element (r, c), r >= c, at
// A(r, c)) while R is read from the strict upper triangle and from
// aux(N+1..2N). Iterations j = N down to 2 each produce C(j, j-1..1) and
// the diagonal C(j-1, j-1); they are run in blocks of up to four, the
// elements within the block first, then the four rows together for every
// column i below the block.
void covariance(const Mat& A, Index N, const int* ipiv, const double* aux) {
    const double d = 1.0 / aux[2 * N - 1];
    A(N, N) = d * d;
    // Apply to the rows above each step the interchanges made later.
    for (Index k = 2; k <= N; ++k) {
        const Index kp = ipiv[k - 1];
        if (kp > k) {
            for (Index i = 1; i <= k - 1; ++i) {
                const double t = A(i, k);
                A(i, k) = A(i, kp);
                A(i, kp) = t;
            }
        }
    }

    Index j0 = N;
    while (j0 >= 2) {
        const Index P = j0 - 1 < 4 ? j0 - 1 : 4;
        const Index jlast = j0 - P + 1;
        for (Index j = j0; j >= jlast; --j) {
            // Row j of R has served its last use: complete row j of C.
            for (Index l = j + 1; l <= N; ++l) A(j, l) = A(l, j);
            for (Index i = j - 1; i >= jlast; --i) covariance_column<1>(A, N, i, j, aux);
            if (j > jlast) covariance_diagonal(A, N, j, aux);
        }
        for (Index i = jlast - 1; i >= 1; --i) {
            switch (P) {
            case 4: covariance_column<4>(A, N, i, j0, aux); break;
            case 3: covariance_column<3>(A, N, i, j0, aux); break;
            case 2: covariance_column<2>(A, N, i, j0, aux); break;
            default: covariance_column<1>(A, N, i, j0, aux); break;
            }
            if (i == jlast - 1) covariance_diagonal(A, N, jlast, aux);
        }
        j0 = jlast - 1;
    }

    for (Index j = 2; j <= N; ++j) {
        for (Index i = 1; i <= j - 1; ++i) A(i, j) = A(j, i);
    }
    // Undo the pivoting: columns first, then rows.
    for (Index j = N; j >= 1; --j) {
        const Index jp = ipiv[j - 1];
        if (jp > j) {
            for (Index i = 1; i <= N; ++i) {
                const double t = A(i, j);
                A(i, j) = A(i, jp);
                A(i, jp) = t;
            }
        }
    }
    for (Index j = N; j >= 1; --j) {
        const Index jp = ipiv[j - 1];
        if (jp > j) {
            double* rj = A.row(j, 1);
            double* rp = A.row(jp, 1);
            for (Index i = 0; i < N; ++i) {
                const double t = rj[i];
                rj[i] = rp[i];
                rp[i] = t;
            }
        }
    }
}

// Back substitution with back interchange, covariance, residual sums.
void finish(double* a, double* b, double* x, int m, int n, int l_count, int icov, const int* ipiv, double* aux,
            int& ier) {
    const Mat A{a, n};
    const Mat B{b, l_count};
    const Mat X{x, l_count};
    const Index N = n;
    const Index M = m;
    const Index L = l_count;

    double p = 1.0 / aux[2 * N - 1];
    for (Index l = 1; l <= L; ++l) X(N, l) = p * B(N, l);
    for (Index i = N - 1; i >= 1; --i) {
        const Index ip = ipiv[i - 1];
        p = 1.0 / aux[N + i - 1];
        for (Index l = 1; l <= L; ++l) {
            double h = B(i, l);
            for (Index j = i + 1; j <= N; ++j) h = h - A(i, j) * X(j, l);
            // X(i, l) = X(ip, l), then X(ip, l) = p·h; with ip = i the first
            // assignment is a no-op (and would read a value not yet written).
            if (ip != i) X(i, l) = X(ip, l);
            X(ip, l) = p * h;
        }
    }

    if (icov != 0) covariance(A, N, ipiv, aux);

    for (Index l = 1; l <= L; ++l) {
        double sum = 0.0;
        for (Index i = N + 1; i <= M; ++i) sum = sum + B(i, l) * B(i, l);
        aux[l - 1] = sum;
    }
    ier = 0;
}

}  // namespace

void ollsq(double* a, double* b, double* x, int m, int n, int l_count, int icov, int* ipiv, double* aux, int& ier) {
    if (m < n) {
        ier = -2;
        return;
    }
    const Mat A{a, n};
    const Mat B{b, l_count};
    auto Aux = [aux](Index p) -> double& { return aux[p - 1]; };
    auto Ipiv = [ipiv](Index p) -> int& { return ipiv[p - 1]; };
    const Index N = n;
    const Index M = m;
    const Index L = l_count;

    // Column sums of squares; the first column of largest sum is the pivot.
    for (Index j = 1; j <= N; ++j) Aux(j) = 0.0;
    for (Index i = 1; i <= M; ++i) {
        const double* r = A.row(i, 1);
        for (Index j = 1; j <= N; ++j) Aux(j) = Aux(j) + r[j - 1] * r[j - 1];
    }
    double piv = 0.0;
    Index kpiv = 1;
    for (Index j = 1; j <= N; ++j) {
        Ipiv(j) = static_cast<int>(j);
        if (Aux(j) > piv) {
            piv = Aux(j);
            kpiv = j;
        }
    }
    if (piv <= 0.0) {
        ier = -1;
        return;
    }
    double sig = std::sqrt(piv);
    const double tol = sig * kEps;

    for (Index k = 1; k <= N; ++k) {
        if (kpiv > k) {
            const double t = Aux(k);
            Aux(k) = Aux(kpiv);
            Aux(kpiv) = t;
            for (Index i = k; i <= M; ++i) {
                const double u = A(i, k);
                A(i, k) = A(i, kpiv);
                A(i, kpiv) = u;
            }
        }
        if (k > 1) {
            // Exact norm of the column used, for the rank test.
            double sum = 0.0;
            for (Index i = k; i <= M; ++i) sum = sum + A(i, k) * A(i, k);
            sig = std::sqrt(sum);
            if (sig - tol <= 0.0) {
                ier = static_cast<int>(k - 1);
                return;
            }
        }
        double h = A(k, k);
        sig = h >= 0.0 ? std::fabs(sig) : -std::fabs(sig);
        Ipiv(kpiv) = Ipiv(k);
        Ipiv(k) = static_cast<int>(kpiv);
        double beta = h + sig;
        A(k, k) = beta;
        beta = 1.0 / (sig * beta);
        Aux(N + k) = -sig;

        if (k < N) {
            // Reflect the remaining columns (each from column k and itself only).
            Index j = k + 1;
            for (; j + 32 <= N + 1; j += 32) reflect_columns<32>(A, M, k, j, beta);
            if (j + 16 <= N + 1) {
                reflect_columns<16>(A, M, k, j, beta);
                j += 16;
            }
            if (j + 8 <= N + 1) {
                reflect_columns<8>(A, M, k, j, beta);
                j += 8;
            }
            if (j + 4 <= N + 1) {
                reflect_columns<4>(A, M, k, j, beta);
                j += 4;
            }
            if (j + 2 <= N + 1) {
                reflect_columns<2>(A, M, k, j, beta);
                j += 2;
            }
            if (j <= N) reflect_columns<1>(A, M, k, j, beta);
            // Downdate the remaining sums; the first column of largest sum wins.
            piv = 0.0;
            kpiv = k + 1;
            for (j = k + 1; j <= N; ++j) {
                Aux(j) = Aux(j) - A(k, j) * A(k, j);
                if (Aux(j) - piv > 0.0) {
                    piv = Aux(j);
                    kpiv = j;
                }
            }
        }
        for (Index l = 1; l <= L; ++l) {
            double sum = 0.0;
            for (Index i = k; i <= M; ++i) sum = sum + A(i, k) * B(i, l);
            h = beta * sum;
            for (Index i = k; i <= M; ++i) B(i, l) = B(i, l) - A(i, k) * h;
        }
    }

    finish(a, b, x, m, n, l_count, icov, ipiv, aux, ier);
}

void ollsq1(double* a, double* b, double* x, int m, int n, int l_count, int icov, int* ipiv, double* aux, int& ier) {
    const Mat A{a, n};
    const Mat B{b, l_count};
    const Index N = n;
    const Index M = m;
    const Index L = l_count;
    // A decomposition kept by ollsq needs m >= n >= 1; anything else would
    // read outside the arrays. Reported as ollsq would, nothing changed.
    if (M < N) {
        ier = -2;
        return;
    }
    if (N < 1) {
        ier = -1;
        return;
    }
    for (Index k = 1; k <= N; ++k) {
        const double bp = 1.0 / (A(k, k) * aux[N + k - 1]);
        for (Index l = 1; l <= L; ++l) {
            double sum = 0.0;
            for (Index i = k; i <= M; ++i) sum = sum + A(i, k) * B(i, l);
            const double h = bp * sum;
            for (Index i = k; i <= M; ++i) B(i, l) = B(i, l) + A(i, k) * h;
        }
    }
    finish(a, b, x, m, n, l_count, icov, ipiv, aux, ier);
}

}  // namespace pf
