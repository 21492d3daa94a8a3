/*
 * Turns a finished fit into one standard error per parameter. The Jacobian and residuals are built
 * at the fitted values, the residuals give CHI2, and the columns are scaled to unit norm before
 * the solver replaces the matrix by the one whose diagonal holds the variances. When the solver
 * reports a lower rank, a second solve runs on the columns it kept. Parameter order is the
 * contract between the two functions: the column index in the Jacobian is the index in the result.
 */
#include "covariance.h"

#include <algorithm>
#include <cmath>

#include "ollsq.h"

namespace ident {
namespace {

// The weighted Jacobian of the model over its parameters (the order of
// standard_errors) into jac (row-major, m x n), the weighted residuals
// into r.
void jacobian(const Sample& s, const Fit& f, std::size_t n, double* jac, double* r) {
    const std::size_t kp = f.pairs.size(), kr = f.poles.size();
    std::vector<double> inv(kp + kr);
    // The positions are stored as logarithms, so u = w / exp(lw) and du/dlw = -u; this is where
    // the leading -u in the pair's lw column comes from.
    for (std::size_t j = 0; j < kp; ++j) inv[j] = std::exp(-f.pairs[j].lw);
    for (std::size_t q = 0; q < kr; ++q) inv[kp + q] = std::exp(-f.poles[q].lw);
    for (std::size_t i = 0; i < s.w.size(); ++i) {
        const double wt = s.weight(i), w = s.w[i];
        double* row = &jac[i * n];
        double model = f.c;
        for (std::size_t j = 0; j < kp; ++j) {
            const double xi = f.pairs[j].xi, a = f.pairs[j].a, b = f.pairs[j].b;
            const double u = w * inv[j];
            const double d = u * u + 2 * xi * u + 1;
            const double num = a * u + b;
            model += num / d;
            row[4 * j] = -u * (a * d - num * (2 * u + 2 * xi)) / (d * d);
            row[4 * j + 1] = -num * 2 * u / (d * d);
            row[4 * j + 2] = u / d;
            row[4 * j + 3] = 1 / d;
        }
        for (std::size_t q = 0; q < kr; ++q) {
            const double v = w * inv[kp + q], g = 1 / (1 + v);
            model += f.poles[q].a * g;
            row[4 * kp + 2 * q] = f.poles[q].a * v * g * g;
            row[4 * kp + 2 * q + 1] = g;
        }
        // The columns from here on depend on which terms the fit took in, so their order and
        // number must agree with fit.parameters(), which sets the row length n.
        std::size_t at = 4 * kp + 2 * kr;
        row[at++] = 1;
        if (f.lower) row[at++] = f.w_lo / w;
        if (f.upper) row[at++] = w / f.w_hi;
        if (f.drift) row[at++] = drift_basis(f, w);
        model += terms_at(f, w);
        for (std::size_t j = 0; j < n; ++j) row[j] *= wt;
        r[i] = (s.y[i] - model) * wt;
    }
}

}  // namespace

std::vector<double> standard_errors(const Sample& sample, const Fit& fit) {
    const std::size_t m = sample.w.size(), n = fit.parameters();
    // Also keeps the unsigned m - n below from being zero or wrapping around.
    if (m <= n || !fit.ok) return {};
    std::vector<double> jac(m * n), r(m);
    jacobian(sample, fit, n, jac.data(), r.data());
    double chi2 = 0;
    for (double v : r) chi2 += v * v;
    // Columns scaled to unit norm, so that the rank test compares directions.
    std::vector<double> scale(n, 0.0);
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < n; ++j) scale[j] += jac[i * n + j] * jac[i * n + j];
    for (std::size_t j = 0; j < n; ++j) {
        // Written as a negated comparison so that NaN is caught too. A single zero column empties
        // the whole result, for instance the lw column of a pole whose amplitude is 0.
        if (!(scale[j] > 0) || !std::isfinite(scale[j])) return {};
        scale[j] = std::sqrt(scale[j]);
    }
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < n; ++j) jac[i * n + j] /= scale[j];
    // The solver overwrites jac, and the reduced solve needs the scaled columns again.
    const std::vector<double> scaled = jac;
    std::vector<double> x(n), aux(2 * n);
    std::vector<int> ipiv(n);
    int ier = 0;
    pf::ollsq(jac.data(), r.data(), x.data(), static_cast<int>(m), static_cast<int>(n), 1, 1, ipiv.data(), aux.data(),
              ier);
    const double factor = chi2 / static_cast<double>(m - n);
    std::vector<double> se(n, NAN);
    if (ier == 0) {
        for (std::size_t j = 0; j < n; ++j) {
            // Undoes the column scaling: with scale 2, diagonal 0.5 and factor 0.08 the variance
            // is 0.5 / 4 * 0.08 = 0.01, a standard error of 0.1.
            const double var = jac[j * n + j] / (scale[j] * scale[j]) * factor;
            if (!(var >= 0) || !std::isfinite(var)) return {};
            se[j] = std::sqrt(var);
        }
        return se;
    }
    if (ier < 0) return {};
    // Numerically rank deficient: the columns the pivoting took before the
    // rank was found determine their parameters, the others (a mode or term
    // whose parameters cannot be told apart, often one at the reach of the
    // search) get none; the covariance of the first, the others held.
    std::vector<std::size_t> order(n);
    for (std::size_t j = 0; j < n; ++j) order[j] = j;
    // ipiv holds successive 1-based interchanges, not a permutation, so they are replayed in
    // order. With n = 3 and ipiv 3, 3, 3 the order becomes 2, 0, 1; at rank 2 columns 0 and 2 are
    // kept and parameter 1 stays NaN.
    for (std::size_t k = 0; k < n; ++k) std::swap(order[k], order[static_cast<std::size_t>(ipiv[k] - 1)]);
    const std::size_t rank = static_cast<std::size_t>(ier);
    std::vector<std::size_t> kept(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(rank));
    std::sort(kept.begin(), kept.end());
    // The right-hand side rr stays zero, since only the matrix left in sub is used, not the
    // solution.
    std::vector<double> sub(m * rank), rr(m);
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t c = 0; c < rank; ++c) sub[i * rank + c] = scaled[i * n + kept[c]];
    std::vector<double> xs(rank), auxs(2 * rank);
    std::vector<int> ipivs(rank);
    int iers = 0;
    pf::ollsq(sub.data(), rr.data(), xs.data(), static_cast<int>(m), static_cast<int>(rank), 1, 1, ipivs.data(),
              auxs.data(), iers);
    if (iers != 0) return {};
    for (std::size_t c = 0; c < rank; ++c) {
        const std::size_t j = kept[c];
        const double var = sub[c * rank + c] / (scale[j] * scale[j]) * factor;
        // Unlike the full-rank case, an unusable variance here leaves only its own parameter NaN.
        if (var >= 0 && std::isfinite(var)) se[j] = std::sqrt(var);
    }
    return se;
}

}  // namespace ident
