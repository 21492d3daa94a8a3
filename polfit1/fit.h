// The Gauss-Newton iterations of polfit1 on the plane relation
// Z = TA*X + TB*Y + TC with every point's abscissae X(i), Y(i) adjusted too.
#pragma once

#include "output.h"
#include "state.h"

namespace polfit1 {

// Runs NITER iterations from the first approximation in FPAR, tracing each on
// `out`. Leaves FPAR, the residuals V and, when the last solve succeeded, the
// covariance at the head of A. With NITER <= 0, V holds the residuals of the
// equations at the first approximation.
void fit(State& st, pf::Output& out);

// The weighted residuals of the 3*NDATA point equations at the current FPAR,
// into r at the 1-based positions 1 + i (main equation), 1 + NDATA + i (X) and
// 1 + 2*NDATA + i (Y); returns the sum of their squares, point after point.
// Position 1, the prior on TC, is left alone.
double point_residuals(const State& st, std::vector<double>& r);

}  // namespace polfit1
