// Householder least squares with column pivoting, and the covariance (AᵀA)⁻¹.
//
// Minimises |A·x − b| for an m x n matrix A (m >= n) and l_count right-hand
// sides. At every step the remaining column of largest norm is brought
// forward and its exact remaining norm is tested against 1e-14 times the
// largest column norm of A (the numerical rank test).
//
// Storage is row after row, 0-based: A(i, j) (i = 1..m, j = 1..n) is
// a[(i-1)*n + (j-1)]; B(i, l) is b[(i-1)*l_count + (l-1)]; X(j, l) is
// x[(j-1)*l_count + (l-1)]. b may point into a longer array (the first used
// element). ipiv holds n column numbers (1-based), aux max(2n, l_count)
// reals. The routines use no storage besides these arrays.
//
// On success: x holds the solutions in the input column order; b holds QᵀB
// (rows n+1..m are the residual components); aux[0..l_count-1] are the
// residual sums of squares and aux[n..2n-1] the diagonal of R; ipiv[k-1] is
// the column exchanged with column k at step k; a holds the Householder
// vectors on and below the diagonal and R above it, or, with icov != 0, C =
// (AᵀA)⁻¹ in its first n*n positions, in the input column order.
//
// ier: 0 success;
//      -1 every column of A is zero (ipiv the identity, aux[0..n-1] the zero
//         sums, a, b, x unchanged);
//      -2 m < n (nothing changed);
//      1..n-1 the numerical rank found (a, b, aux, ipiv partly transformed,
//         x not written).
#pragma once

namespace pf {

void ollsq(double* a, double* b, double* x, int m, int n, int l_count, int icov, int* ipiv, double* aux, int& ier);

// Further right-hand sides with the decomposition kept in a, aux and ipiv by
// an earlier successful ollsq call with the same m and n, made with icov = 0
// and l_count <= n (the covariance and the residual sums overwrite parts of
// the decomposition). Same results as ollsq on the untransformed matrix; no
// rank test. ier: 0, or -2 for m < n and -1 for n < 1 (nothing changed).
void ollsq1(double* a, double* b, double* x, int m, int n, int l_count, int icov, int* ipiv, double* aux, int& ier);

}  // namespace pf
