// The covariance of a fit's parameters from the Jacobian at its optimum.
#pragma once

#include <vector>

#include "model.h"

namespace ident {

// Standard errors of every parameter of the fit, in the order lw, xi, a, b
// of each pair, lw, a of each pole, then c, then L and U when taken in: the
// square roots of the diagonal of (J^T J)^-1 (J the weighted Jacobian at
// the fit, solved by the core's Householder solver with column scaling)
// times CHI2/(M - Nump), CHI2 weighted (so scaled by the reduced CHI2, a
// standard deviation column counting only relatively). Empty when M <=
// Nump; when J is numerically rank deficient, the parameters it cannot tell
// apart are NaN (no standard error) and the others have theirs with those
// held.
std::vector<double> standard_errors(const Sample& sample, const Fit& fit);

}  // namespace ident
