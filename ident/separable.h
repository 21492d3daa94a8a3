// The fit of a model (pairs, real poles, the constant, the out-of-band
// terms) by variable projection: the positions and dampings are searched,
// and at each of them the amplitudes, the constant and the terms are the
// linear least-squares solution, so the search moves in 2 dimensions a pair
// and 1 a pole instead of 4 and 2 (plus the linear ones), and far fewer
// starts reach the optimum. Every point is weighted by its weight.
//
// Each evaluation solves the linear problem with the core's Householder
// solver (pf::ollsq), whose kept decomposition then projects the model's
// derivatives (pf::ollsq1): Kaufman's Jacobian of the projected residual,
// whose gradient is exact, so the fit ends at a true optimum of CHI2. The
// search may solve the linear problem by its normal equations instead
// (Solver). The Levenberg-Marquardt step itself solves damped normal
// equations of the nonlinear parameters by Cholesky: they are tiny and
// positive definite by construction.
//
// The dampings are searched as ln xi: a step may take a damping as close to
// 0 as the curve asks, never to 0 or below (a pair of a passive curve is
// stable).
#pragma once

#include <cmath>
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
    // The positions (ln w) of the modes kept within this many decades of the
    // points: further out a mode is an out-of-band term, its amplitude and
    // position no longer told apart.
    double reach = 1.5;
    // Modes that start within the points stay within them (a count given
    // asks for modes within the points).
    bool inside = false;
    Solver solver = Solver::Householder;
};

// The model of the start (its pairs' lw and xi, its poles' lw, its terms;
// amplitudes not read) fitted to the sample. The result's pairs and poles
// are sorted by position; its stop tells why the fit ended. A start whose
// linear problem is rank deficient (two modes on top of each other) gives
// ok = false.
Fit fit_separable(const Sample& sample, const Fit& start, const SeparableOptions& options = {});

// CHI2 of the linear solution at the start's positions and dampings: what
// a start promises before it is fitted. Infinite when the basis is rank
// deficient.
double separable_chi2(const Sample& sample, const Fit& start);
// The same for many starts.
std::vector<double> separable_chi2(const Sample& sample, const std::vector<Fit>& starts);

// The linear solution at the start's positions and dampings: its
// amplitudes, constant and terms, and CHI2 (ok = false when rank deficient).
Fit solve_linear(const Sample& sample, const Fit& start);

}  // namespace ident
