/*
 * Evaluates a constant plus a ratio Q/P of pole-pair polynomials and its derivatives over the
 * window i1..i2. The residuals, the starting constant and the design matrix share the same two
 * functions for P and Q, so a change to either must be matched in the derivative formulas. Points
 * are numbered from 1 and stored one lower, while design rows count from the window's start.
 */
#include "model.h"

#include <cmath>

namespace polfitn0 {

pf::ParFields fields(Par& p) {
    return pf::ParFields{p.tq, p.trho, p.txi, &p.tc};
}

double denominator(int ipp, const Par& p, double x) {
    double den = 1.0;
    for (int k = 0; k < ipp; ++k) {
        den = (std::cosh(x - p.trho[k]) + p.txi[k]) * (2.0 * std::exp(x - p.trho[k]) * den);
    }
    return den;
}

double numerator(int ipp, const Par& p, double x) {
    double q = 0.0;
    for (int j = 1; j <= 2 * ipp; ++j) q = q + p.tq[j - 1] * std::exp(static_cast<double>(j - 1) * x);
    return q;
}

void residuals(const State& s, double* r) {
    for (int i = s.i1; i <= s.i2; ++i) {
        const double x = s.x[i - 1];
        const double p = denominator(s.ipar, s.par, x);
        const double q = numerator(s.ipar, s.par, x);
        r[i - 1] = (s.y[i - 1] - q / p - s.par.tc) / s.sig[i - 1];
    }
}

// The window must hold at least one point, or S0 is zero. With unit errors and remainders 2 and 4,
// the result is 6/2 = 3.
double start_constant(const State& s) {
    double s0 = 0.0;
    double s1 = 0.0;
    for (int i = s.i1; i <= s.i2; ++i) {
        const double x = s.x[i - 1];
        const double sig2 = s.sig[i - 1] * s.sig[i - 1];
        s0 = s0 + 1.0 / sig2;
        const double p = denominator(s.ipar, s.par, x);
        const double q = numerator(s.ipar, s.par, x);
        s1 = s1 + (s.y[i - 1] - q / p) / sig2;
    }
    return s1 / s0;
}

void fill_design(State& s, const int* ifpar, int n, pf::Output& out) {
    const int ipp = s.ipar;
    const Par& p = s.par;
    for (int i = s.i1; i <= s.i2; ++i) {
        const int r = (i - s.i1) * n;
        const double x = s.x[i - 1];
        const double den = denominator(ipp, p, x);
        const double q = numerator(ipp, p, x);
        // Q/P is formed once per point because the position and damping derivatives are both
        // multiples of it.
        const double g = q * (1.0 / den);
        for (int jp = 1; jp <= n - 1; ++jp) {
            const int c = ifpar[jp - 1];
            out.list({pf::Item(" rempl. de A; I,jp,k "), pf::Item(i), pf::Item(jp), pf::Item(c)});
            double e;
            if (c <= 2 * ipp) {
                e = -std::exp(static_cast<double>(c - 1) * x) * (1.0 / den);
            } else if (c <= 3 * ipp) {
                const int k = c - 2 * ipp - 1;
                // Differentiating ln P leaves one pair's factor, so the other pairs enter through
                // g alone.
                e = -(std::exp(x - p.trho[k]) + p.txi[k]) * g / (std::cosh(x - p.trho[k]) + p.txi[k]);
            } else {
                const int k = c - 3 * ipp - 1;
                e = g / (std::cosh(x - p.trho[k]) + p.txi[k]);
            }
            s.a[r + jp - 1] = e;
        }
        s.a[r + n - 1] = -1.0 / s.sig[i - 1];
    }
}

}  // namespace polfitn0
