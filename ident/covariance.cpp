#include "covariance.h"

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
        std::size_t at = 4 * kp + 2 * kr;
        row[at++] = 1;
        if (f.lower) row[at++] = f.w_lo / w;
        if (f.upper) row[at++] = w / f.w_hi;
        model += terms_at(f, w);
        for (std::size_t j = 0; j < n; ++j) row[j] *= wt;
        r[i] = (s.y[i] - model) * wt;
    }
}

}  // namespace

std::vector<double> standard_errors(const Sample& sample, const Fit& fit) {
    const std::size_t m = sample.w.size(), n = fit.parameters();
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
        if (!(scale[j] > 0) || !std::isfinite(scale[j])) return {};
        scale[j] = std::sqrt(scale[j]);
    }
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < n; ++j) jac[i * n + j] /= scale[j];
    std::vector<double> x(n), aux(2 * n);
    std::vector<int> ipiv(n);
    int ier = 0;
    pf::ollsq(jac.data(), r.data(), x.data(), static_cast<int>(m), static_cast<int>(n), 1, 1, ipiv.data(), aux.data(),
              ier);
    if (ier != 0) return {};
    std::vector<double> se(n);
    const double factor = chi2 / static_cast<double>(m - n);
    for (std::size_t j = 0; j < n; ++j) {
        const double var = jac[j * n + j] / (scale[j] * scale[j]) * factor;
        if (!(var >= 0) || !std::isfinite(var)) return {};
        se[j] = std::sqrt(var);
    }
    return se;
}

}  // namespace ident
