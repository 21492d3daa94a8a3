// Householder least squares with column pivoting (see ollsq.h).
//
// Every sum starts at 0 and adds its terms in increasing index order; the
// order of the steps below is part of the result, down to the last bit.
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
};

// Back substitution with back interchange, covariance, residual sums.
void finish(double* a, double* b, double* x, int m, int n, int l_count, int icov,
            const int* ipiv, double* aux, int& ier) {
  const Mat A{a, n};
  const Mat B{b, l_count};
  const Mat X{x, l_count};
  auto Aux = [aux](Index p) -> double& { return aux[p - 1]; };
  auto Ipiv = [ipiv](Index p) -> Index { return ipiv[p - 1]; };
  const Index N = n;
  const Index M = m;
  const Index L = l_count;

  double p = 1.0 / Aux(2 * N);
  for (Index l = 1; l <= L; ++l) X(N, l) = p * B(N, l);
  for (Index i = N - 1; i >= 1; --i) {
    const Index ip = Ipiv(i);
    p = 1.0 / Aux(N + i);
    for (Index l = 1; l <= L; ++l) {
      double h = B(i, l);
      for (Index j = i + 1; j <= N; ++j) h = h - A(i, j) * X(j, l);
      // X(i, l) = X(ip, l), then X(ip, l) = p*h; with ip = i the first
      // assignment is a no-op (and would read a value not yet written).
      if (ip != i) X(i, l) = X(ip, l);
      X(ip, l) = p * h;
    }
  }

  if (icov != 0) {
    // C = (AᵀA)⁻¹ is built in the lower triangle of A (element (r, c),
    // r >= c, at A(r, c)) while R is read from the strict upper triangle and
    // from aux(N+1..2N).
    const Mat& C = A;
    const double d = 1.0 / Aux(2 * N);
    C(N, N) = d * d;
    // Apply to the rows above each step the interchanges made later.
    for (Index k = 2; k <= N; ++k) {
      const Index kp = Ipiv(k);
      if (kp > k) {
        for (Index i = 1; i <= k - 1; ++i) {
          const double t = A(i, k);
          A(i, k) = A(i, kp);
          A(i, kp) = t;
        }
      }
    }
    for (Index j = N; j >= 2; --j) {
      for (Index i = j - 1; i >= 1; --i) {
        double sum = 0.0;
        for (Index l = i + 1; l <= N; ++l) {
          sum = sum + A(i, l) * (l >= j ? C(l, j) : C(j, l));
        }
        const double s = -sum;
        C(j, i) = s / Aux(N + i);
      }
      double s = 1.0 / Aux(N + j - 1);
      C(j - 1, j - 1) = s;
      double sum = 0.0;
      for (Index l = j; l <= N; ++l) sum = sum + A(j - 1, l) * C(l, j - 1);
      s = s - sum;
      C(j - 1, j - 1) = C(j - 1, j - 1) * s;
    }
    for (Index j = 2; j <= N; ++j) {
      for (Index i = 1; i <= j - 1; ++i) C(i, j) = C(j, i);
    }
    // Undo the pivoting: columns first, then rows.
    for (Index j = N; j >= 1; --j) {
      const Index jp = Ipiv(j);
      if (jp > j) {
        for (Index i = 1; i <= N; ++i) {
          const double t = C(i, j);
          C(i, j) = C(i, jp);
          C(i, jp) = t;
        }
      }
    }
    for (Index j = N; j >= 1; --j) {
      const Index jp = Ipiv(j);
      if (jp > j) {
        for (Index i = 1; i <= N; ++i) {
          const double t = C(j, i);
          C(j, i) = C(jp, i);
          C(jp, i) = t;
        }
      }
    }
  }

  for (Index l = 1; l <= L; ++l) {
    double sum = 0.0;
    for (Index i = N + 1; i <= M; ++i) sum = sum + B(i, l) * B(i, l);
    Aux(l) = sum;
  }
  ier = 0;
}

}  // namespace

void ollsq(double* a, double* b, double* x, int m, int n, int l_count, int icov,
           int* ipiv, double* aux, int& ier) {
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
  double piv = 0.0;
  Index kpiv = 1;
  for (Index j = 1; j <= N; ++j) {
    Ipiv(j) = static_cast<int>(j);
    double sum = 0.0;
    for (Index i = 1; i <= M; ++i) sum = sum + A(i, j) * A(i, j);
    Aux(j) = sum;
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
      piv = 0.0;
      kpiv = k + 1;
      for (Index j = k + 1; j <= N; ++j) {
        double sum = 0.0;
        for (Index i = k; i <= M; ++i) sum = sum + A(i, k) * A(i, j);
        h = beta * sum;
        for (Index i = k; i <= M; ++i) A(i, j) = A(i, j) - A(i, k) * h;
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

void ollsq1(double* a, double* b, double* x, int m, int n, int l_count, int icov,
            int* ipiv, double* aux, int& ier) {
  const Mat A{a, n};
  const Mat B{b, l_count};
  auto Aux = [aux](Index p) -> double& { return aux[p - 1]; };
  const Index N = n;
  const Index M = m;
  const Index L = l_count;
  if (N < 1) {  // no columns: nothing was decomposed
    ier = -1;
    return;
  }
  for (Index k = 1; k <= N; ++k) {
    const double bp = 1.0 / (A(k, k) * Aux(N + k));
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
