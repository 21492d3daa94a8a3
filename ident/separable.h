// The fit of pairs and a constant by variable projection: the positions
// and dampings are searched, and at each of them the amplitudes and the
// constant are the linear least-squares solution, so the search moves in
// 2 dimensions a pair instead of 4 (plus the constant) and far fewer starts
// reach the optimum.
//
// Each evaluation solves the linear problem with the core's Householder
// solver (pf::ollsq), whose kept decomposition then projects the model's
// derivatives (pf::ollsq1): Kaufman's Jacobian of the projected residual,
// whose gradient is exact, so the fit ends at a true optimum of CHI2. The
// search may solve the linear problem by its normal equations instead
// (Solver). The Levenberg-Marquardt step itself solves damped normal
// equations of the 2k positions and dampings by Cholesky: they are tiny and
// positive definite by construction.
//
// The dampings are searched as ln xi: a step may take a damping as close to
// 0 as the curve asks, never to 0 or below (a pair of a passive curve is
// stable).
#pragma once

#include <cmath>
#include <span>
#include <vector>

#include "model.h"

namespace ident {

// How the linear problem of each evaluation is solved: by the core's
// Householder solver (the precision of the arithmetic, for the fit that
// ends at the classic programs' optimum), or by its normal equations
// (Cholesky; about three times faster, for the search, whose fits need only
// reach the optimum's basin and compare counts; a basis too close to rank
// deficiency for them falls back to Householder).
enum class Solver { Householder, NormalEquations };

struct SeparableOptions {
    int max_iterations = 100;
    double tolerance = 1e-12;  // stop when an accepted step lowers CHI2 by less than this, relatively
    double xi_max = INFINITY;  // dampings kept below this
    double xi_min = 1e-6;      // and at least this: a pair there has collapsed
    Solver solver = Solver::Householder;
};

// The pairs (lw, xi of each; a and b are not read) and the constant fitted
// to the points (w, y). The result's pairs are sorted by position; its stop
// tells why the fit ended. A start whose linear problem is rank deficient
// (two pairs on top of each other) gives ok = false.
Fit fit_separable(std::span<const double> w, std::span<const double> y, const std::vector<Pair>& start,
                  const SeparableOptions& options = {});

// CHI2 of the linear solution at the pairs' positions and dampings (a and
// b not read): what a start promises before it is fitted. Infinite when
// the basis is rank deficient.
double separable_chi2(std::span<const double> w, std::span<const double> y, const std::vector<Pair>& pairs);
// The same for many starts (of one count, or any).
std::vector<double> separable_chi2(std::span<const double> w, std::span<const double> y,
                                   const std::vector<std::vector<Pair>>& starts);

}  // namespace ident
