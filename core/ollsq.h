// Householder least squares with column pivoting, and the covariance (AᵀA)⁻¹.
//
// Storage is row after row, 0-based: A(i, j) (i = 1..m, j = 1..n) is
// a[(i-1)*n + (j-1)]; B(i, l) is b[(i-1)*l_count + (l-1)]; X(j, l) is
// x[(j-1)*l_count + (l-1)]. ipiv holds n column numbers (1-based), aux
// max(2n, l_count) reals: on return aux[0..l_count-1] are the residual sums of
// squares and aux[n..2n-1] the diagonal of R. With icov != 0 the first n*n
// positions of a receive C = (AᵀA)⁻¹ in the input column order.
//
// ier: 0 success; -1 all columns zero; -2 m < n; 1..n-1 the numerical rank
// found (x not written).
#pragma once

namespace pf {

void ollsq(double* a, double* b, double* x, int m, int n, int l_count, int icov,
           int* ipiv, double* aux, int& ier);

// Further right-hand sides with the decomposition kept in a, aux and ipiv by
// an earlier ollsq call with the same m and n, made with icov = 0.
void ollsq1(double* a, double* b, double* x, int m, int n, int l_count, int icov,
            int* ipiv, double* aux, int& ier);

}  // namespace pf
