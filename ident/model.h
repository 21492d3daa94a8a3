// The model identified, on the scaled abscissa w = s / 10^c:
//   y(w) = C + sum over pairs k of (a_k u + b_k) / (u^2 + 2 xi_k u + 1),  u = w / w_k,
// a fit of it and why the fit stopped, and polfitn0's form of the pairs'
// sum (one numerator over the product of the pairs' denominators).
#pragma once

#include <span>
#include <vector>

namespace ident {

struct Pair {
    double lw = 0;  // ln w_k (the pair's position on the scaled abscissa)
    double xi = 0;  // damping
    double a = 0;   // bump amplitude
    double b = 0;   // step amplitude
};

// Why a fit stopped.
enum class Stop {
    NotRun,         // not fitted (a start, or amplitudes solved linearly)
    Converged,      // an accepted step lowered CHI2 by less than the tolerance
    NoDecrease,     // no step, however short, lowers CHI2: at the optimum to the rounding
    MaxIterations,  // the iterations allowed were used up
    TooFewPoints,   // fewer points than parameters
    NotFinite,      // the start's CHI2 is not a finite number
};

// The words of a stop ("converged", ...).
const char* stop_words(Stop s);

struct Fit {
    std::vector<Pair> pairs;  // sorted by position
    double c = 0;             // the constant
    double chi2 = 0;          // sum of squared residuals
    bool ok = false;          // a finite fit was found
    Stop stop = Stop::NotRun;
    int iterations = 0;
};

// One pair's contribution at w.
double pair_term(const Pair& p, double w);

// The residuals y - model of the fit over the points (into r) and their
// sum of squares.
double residuals(const Fit& f, std::span<const double> w, std::span<const double> y, double* r);

// Standardised number of sign runs of the residuals (Wald-Wolfowitz): far
// below 0 when the residuals keep their sign over long stretches.
double runs_z(std::span<const double> r);

// polfitn0's numerator: with P(w) = prod over k of (u_k^2 + 2 xi_k u_k + 1) and
// Q(w) = sum over j of TQ(j) w^(j-1), the pairs' sum equals Q/P.
std::vector<double> amplitudes_to_tq(const std::vector<Pair>& pairs);
// The inverse: a and b of every pair (lw, xi given) from TQ. False when the
// pairs do not split (coincident pairs).
bool tq_to_amplitudes(std::span<const double> tq, std::vector<Pair>& pairs);

}  // namespace ident
