/*
 * Computes the model curve, its weighted residuals and the change between two forms of the pairs'
 * amplitudes. A model value is the constant plus pair, pole and linear terms, and residuals builds
 * on it for the sum of squares. The last two functions convert between each pair's a and b and the
 * coefficients of one numerator over a common denominator; both use numerator_basis, so positions
 * and dampings must be set first.
 */
#include "model.h"

#include <algorithm>
#include <cmath>

#include "ollsq.h"

namespace ident {
namespace {

// The two basis functions of a pair for w: g1 = u/D, g0 = 1/D (u = w/w_k),
// given inv = exp(-ln w_k), computed once per pair.
inline void basis(double inv, double xi, double w, double& g1, double& g0) {
    const double u = w * inv;
    const double d = u * u + 2 * xi * u + 1;
    g1 = u / d;
    g0 = 1 / d;
}

}  // namespace

// Returns the weighted sum of squares. r may be null when only the sum is wanted; otherwise it
// needs room for each point.
double residuals(const Fit& f, const Sample& s, double* r) {
    double sum = 0;
    for (std::size_t i = 0; i < s.w.size(); ++i) {
        const double ri = (s.y[i] - model_value(f, s.w[i])) * s.weight(i);
        if (r) r[i] = ri;
        sum += ri * ri;
    }
    return sum;
}

double pair_term(const Pair& p, double w) {
    double g1, g0;
    basis(std::exp(-p.lw), p.xi, w, g1, g0);
    return p.a * g1 + p.b * g0;
}

double pole_term(const Pole& p, double w) { return p.a / (1 + w * std::exp(-p.lw)); }

// The drift is 0 at w_lo and grows by 1 per decade, so w = 100 w_lo gives 2.
double drift_basis(const Fit& f, double w) { return std::log(w / f.w_lo) / 2.302585092994046; }

double terms_at(const Fit& f, double w) {
    double t = 0;
    if (f.lower) t += f.l * (f.w_lo / w);
    if (f.upper) t += f.u * (w / f.w_hi);
    if (f.drift) t += f.d * drift_basis(f, w);
    return t;
}

double model_value(const Fit& f, double w) {
    double y = f.c;
    for (const auto& p : f.pairs) y += pair_term(p, w);
    for (const auto& p : f.poles) y += pole_term(p, w);
    return y + terms_at(f, w);
}

// Standardised number of sign runs of the residuals (Wald-Wolfowitz).
double runs_z(std::span<const double> r) {
    double np = 0, nm = 0, runs = 0;
    int last = 0;
    for (double v : r) {
        const int sgn = v > 0 ? 1 : (v < 0 ? -1 : 0);
        // Zeros count for neither sign and leave last unchanged, so + 0 + is one run.
        if (sgn == 0) continue;
        (sgn > 0 ? np : nm) += 1;
        if (sgn != last) runs += 1;
        last = sgn;
    }
    const double n = np + nm;
    if (np == 0 || nm == 0 || n < 3) return 0;
    // Mean and variance of the number of runs under random order. For + + + - - - there are 2 runs
    // against a mean of 4 and a variance of 1.2, which gives -1.83.
    const double mean = 2 * np * nm / n + 1;
    const double var = 2 * np * nm * (2 * np * nm - n) / (n * n * (n - 1));
    return var > 0 ? (runs - mean) / std::sqrt(var) : 0;
}

const char* stop_words(Stop s) {
    switch (s) {
    case Stop::NotRun: return "not fitted";
    case Stop::Converged: return "converged";
    case Stop::NoDecrease: return "converged (no step lowers CHI2 further)";
    case Stop::MaxIterations: return "stopped at its iteration limit";
    case Stop::TooFewPoints: return "fewer points than parameters";
    case Stop::NotFinite: return "CHI2 is not finite";
    }
    return "";
}

namespace {

using Poly = std::vector<double>;
// Coefficients run from the constant upwards, and neither input may be empty: {1, 2} times {1, 3}
// gives {1, 5, 6}.
Poly multiply(const Poly& p, const Poly& q) {
    Poly r(p.size() + q.size() - 1, 0.0);
    for (std::size_t i = 0; i < p.size(); ++i)
        for (std::size_t j = 0; j < q.size(); ++j) r[i + j] += p[i] * q[j];
    return r;
}

// Column 2k: the numerator polynomial (in w) that a_k multiplies; 2k+1: b_k's.
std::vector<std::vector<double>> numerator_basis(const std::vector<Pair>& pairs) {
    const std::size_t n = pairs.size();
    std::vector<std::vector<double>> m(2 * n, std::vector<double>(2 * n, 0.0));
    for (std::size_t k = 0; k < n; ++k) {
        // Over the common denominator, each pair's numerator is multiplied by the denominators of
        // the other pairs; for a single pair this product stays 1.
        Poly others{1.0};
        for (std::size_t q = 0; q < n; ++q) {
            if (q == k) continue;
            const double inv = std::exp(-pairs[q].lw);
            others = multiply(others, Poly{1.0, 2 * pairs[q].xi * inv, inv * inv});
        }
        // The column of a has the extra factor u, which raises the degree by one; the shorter
        // column of b is padded with 0.
        const Poly pa = multiply(others, Poly{0.0, std::exp(-pairs[k].lw)});
        for (std::size_t j = 0; j < 2 * n; ++j) {
            m[j][2 * k] = j < pa.size() ? pa[j] : 0.0;
            m[j][2 * k + 1] = j < others.size() ? others[j] : 0.0;
        }
    }
    return m;
}

}  // namespace

std::vector<double> amplitudes_to_tq(const std::vector<Pair>& pairs) {
    const auto m = numerator_basis(pairs);
    std::vector<double> tq(m.size(), 0.0);
    for (std::size_t j = 0; j < m.size(); ++j)
        for (std::size_t k = 0; k < pairs.size(); ++k) tq[j] += m[j][2 * k] * pairs[k].a + m[j][2 * k + 1] * pairs[k].b;
    return tq;
}

// Solves the linear system for a and b with lw and xi fixed. False means no usable split, and the
// amplitudes may then already be partly overwritten.
bool tq_to_amplitudes(std::span<const double> tq, std::vector<Pair>& pairs) {
    const auto basis_m = numerator_basis(pairs);
    const std::size_t n = basis_m.size();
    if (tq.size() != n) return false;
    std::vector<double> a(n * n), b(tq.begin(), tq.end()), x;
    // Rows scaled to unit maximum: the coefficients of high powers are tiny.
    for (std::size_t i = 0; i < n; ++i) {
        double big = 0;
        for (double v : basis_m[i]) big = std::max(big, std::fabs(v));
        if (!(big > 0)) return false;
        for (std::size_t j = 0; j < n; ++j) a[i * n + j] = basis_m[i][j] / big;
        // The right side takes the same factor as its row, which leaves the solution unchanged.
        b[i] /= big;
    }
    // Columns scaled to unit norm, then the core's Householder solver; a
    // split that is not of full rank (two pairs on top of each other) does
    // not split.
    std::vector<double> scale(n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) scale[j] += a[i * n + j] * a[i * n + j];
    for (std::size_t j = 0; j < n; ++j) {
        if (!(scale[j] > 0)) return false;
        scale[j] = std::sqrt(scale[j]);
    }
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) a[i * n + j] /= scale[j];
    x.assign(n, 0.0);
    std::vector<double> aux(2 * n);
    std::vector<int> ipiv(n);
    int ier = 0;
    pf::ollsq(a.data(), b.data(), x.data(), static_cast<int>(n), static_cast<int>(n), 1, 0, ipiv.data(), aux.data(),
              ier);
    if (ier != 0) return false;
    // Scaling the columns changed the unknowns, so each is divided by its column's norm to get the
    // amplitude itself.
    for (std::size_t j = 0; j < n; ++j) x[j] /= scale[j];
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        pairs[k].a = x[2 * k];
        pairs[k].b = x[2 * k + 1];
        if (!std::isfinite(x[2 * k]) || !std::isfinite(x[2 * k + 1])) return false;
    }
    return true;
}

}  // namespace ident
