// The model identified, on the scaled abscissa w = s / 10^c:
//   y(w) = C + sum over pairs k of (a_k u + b_k) / (u^2 + 2 xi_k u + 1),  u = w / w_k,
//            + sum over real poles r of a_r / (1 + w / w_r)
//            + L w_lo / w + U w / w_hi   (the out-of-band terms, when taken in:
//              what modes below and above the points leave in them; w_lo and
//              w_hi the smallest and largest abscissa fitted)
//            + D log10(w / w_lo)        (the drift term, when taken in: a drift
//              linear in log w, as of a logarithmic sweep drifting in time),
// a fit of it and why the fit stopped, the points a fit sees (weighted),
// and polfitn0's form of the pairs' sum (one numerator over the product of
// the pairs' denominators).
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

struct Pole {
    double lw = 0;  // ln w_r
    double a = 0;   // amplitude: the step's height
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
    std::vector<Pair> pairs;            // sorted by position
    std::vector<Pole> poles;            // sorted by position
    double c = 0;                       // the constant
    bool lower = false, upper = false;  // the out-of-band terms taken in
    bool drift = false;                 // the drift term taken in
    double l = 0, u = 0, d = 0;         // their amplitudes
    double w_lo = 1, w_hi = 1;          // the abscissae they are scaled to
    double chi2 = 0;                    // sum of squared (weighted) residuals
    bool ok = false;                    // a finite fit was found
    Stop stop = Stop::NotRun;
    int iterations = 0;

    // The modes (pairs and poles) of the fit.
    std::size_t modes() const { return pairs.size() + poles.size(); }
    // The linear terms taken in (out-of-band and drift).
    std::size_t terms() const { return (lower ? 1 : 0) + (upper ? 1 : 0) + (drift ? 1 : 0); }
    // Its parameters: 4 a pair, 2 a pole, the constant, 1 a term.
    std::size_t parameters() const { return 4 * pairs.size() + 2 * poles.size() + 1 + terms(); }
};

// The points a fit sees: the scaled abscissae (increasing), the ordinates
// and the weight of each, 1 / sigma (empty: every point weighs 1).
struct Sample {
    std::span<const double> w, y, wt;
    double weight(std::size_t i) const { return wt.empty() ? 1.0 : wt[i]; }
};

// One pair's, one pole's contribution at w, the drift term's basis.
double drift_basis(const Fit& f, double w);
double pair_term(const Pair& p, double w);
double pole_term(const Pole& p, double w);
// The linear terms' contribution at w (out-of-band and drift).
double terms_at(const Fit& f, double w);
// The whole model at w.
double model_value(const Fit& f, double w);

// The weighted residuals (y - model) * weight over the points (into r,
// when given) and their sum of squares.
double residuals(const Fit& f, const Sample& s, double* r);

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
