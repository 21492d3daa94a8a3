// The model polident identifies, on the scaled abscissa w = s / S0:
//   y(w) = C + sum over pairs k of (a_k u + b_k) / (u^2 + 2 xi_k u + 1),  u = w / w_k,
// and the in-process fits that find start values from the curve alone:
// pairs placed along the curve (and, from the fit with one pair fewer,
// split or added), their amplitudes solved for linearly, then polished by
// Levenberg-Marquardt.
#pragma once

#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

namespace polident {

struct Pair {
    double lw = 0;  // ln w_k (the pair's position on the scaled abscissa)
    double xi = 0;  // damping
    double a = 0;   // bump amplitude
    double b = 0;   // step amplitude
};

// Why a Levenberg-Marquardt fit stopped.
enum class Stop {
    NotRun,         // not fitted (a start, or amplitudes solved linearly)
    Converged,      // an accepted step lowered CHI2 by less than the tolerance
    NoDecrease,     // no step, however short, lowers CHI2: at the optimum to the rounding
    MaxIterations,  // the iterations allowed were used up
    TooFewPoints,   // fewer points than parameters
    NotFinite,      // the start's CHI2 is not a finite number
};

struct Fit {
    std::vector<Pair> pairs;  // sorted by position
    double c = 0;             // the constant
    double chi2 = 0;          // sum of squared residuals
    bool ok = false;          // a finite fit was found
    Stop stop = Stop::NotRun;
    int iterations = 0;
};

// The words of a stop ("converged", ...).
const char* stop_words(Stop s);

// One pair's contribution at w.
double pair_term(const Pair& p, double w);
// Sum of squared residuals of f over the points.
double chi2_of(const Fit& f, std::span<const double> w, std::span<const double> y);

// Standardised number of sign runs of the residuals (Wald-Wolfowitz): far
// below 0 when the residuals keep their sign over long stretches.
double runs_z(std::span<const double> r);

// Noise standard deviation estimated from the curve alone, on points of
// increasing abscissa x (any spacing; equal abscissae allowed). Each four
// successive distinct abscissae give the third divided difference of y,
// which removes a quadratic, scaled to the variance of one point; equal
// abscissae give the differences of their ordinates. The scale of these is
// robust: the median of their sizes, then their RMS without those beyond
// 3.5 times it (a few outliers or a sharp resonance barely count).
double noise_of_curve(std::span<const double> x, std::span<const double> y);

// The precision of the values as given: the median unit of the last of
// their shortest decimal digits (1.25 and 3.5e-3 give 0.01 and 1e-4). The
// rounding to those digits is a noise of this unit over sqrt(12).
double decimal_unit(std::span<const double> y);

// Standard errors of every parameter of the fit, in the order lw, xi, a, b
// of each pair, then c: the square roots of the diagonal of (J^T J)^-1
// (J the Jacobian at the fit, solved by the core's Householder solver with
// column scaling) times CHI2/(M - Nump). Empty when M <= Nump or J is
// numerically rank deficient.
std::vector<double> standard_errors(std::span<const double> w, std::span<const double> y, const Fit& fit);

// The best fit with k pairs found from several starts, each polished
// briefly with the dampings kept below 1: pairs spread evenly in log w, and
// (given the best fit with k - 1 pairs) that fit with one of its pairs
// split in two or with one pair added in turn along the curve. The
// search ends at the first fit at the noise level (CHI2 at most 1.25 times
// noise_variance times the degrees of freedom) whose residuals show no
// structure.
Fit find_pairs(std::span<const double> w, std::span<const double> y, int k, const Fit* fewer = nullptr,
               double noise_variance = 0);

// The fit polished with the dampings free: to a relative change of CHI2
// below 1e-14 (enough to compare pair counts), or to the end (1e-15, the
// nine digits of the classic programs' optimum).
Fit finish(std::span<const double> w, std::span<const double> y, const Fit& fit, bool to_the_end = true);

// Levenberg-Marquardt over every parameter from the given fit, the
// dampings kept above 0 (a pair of a passive curve is stable) and below
// xi_max, until an accepted step lowers CHI2 by less than the relative
// tolerance.
Fit polish(std::span<const double> w, std::span<const double> y, Fit start, int max_iter = 300,
           double xi_max = INFINITY, double tolerance = 1e-12);

// Amplitudes and constant by linear least squares for fixed positions and dampings.
Fit solve_amplitudes(std::span<const double> w, std::span<const double> y, std::vector<Pair> pairs);

// polfitn0's numerator: with P(w) = prod over k of (u_k^2 + 2 xi_k u_k + 1) and
// Q(w) = sum over j of TQ(j) w^(j-1), the pairs' sum equals Q/P.
std::vector<double> amplitudes_to_tq(const std::vector<Pair>& pairs);
// The inverse: a and b of every pair (lw, xi given) from TQ. False when the
// pairs do not split (coincident pairs).
bool tq_to_amplitudes(std::span<const double> tq, std::vector<Pair>& pairs);

// Least squares min |A x - b| for a row-major m x n matrix (m >= n), by
// Householder triangularisation of the column-scaled matrix. Columns that
// are numerically dependent get the value 0. Returns false when m < n.
bool least_squares(std::vector<double> a, std::vector<double> b, std::size_t m, std::size_t n, std::vector<double>& x);

}  // namespace polident
