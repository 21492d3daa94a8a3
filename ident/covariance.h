// The covariance of a fit's parameters from the Jacobian at its optimum.
#pragma once

#include <span>
#include <vector>

#include "model.h"

namespace ident {

// Standard errors of every parameter of the fit, in the order lw, xi, a, b
// of each pair, then c: the square roots of the diagonal of (J^T J)^-1
// (J the Jacobian at the fit, solved by the core's Householder solver with
// column scaling) times CHI2/(M - Nump). Empty when M <= Nump or J is
// numerically rank deficient.
std::vector<double> standard_errors(std::span<const double> w, std::span<const double> y, const Fit& fit);

}  // namespace ident
