#include "covariance.h"

#include <cmath>

#include "ollsq.h"

namespace ident {
namespace {

// The Jacobian of the model over the parameters p (packed: lw, xi, a, b of
// each pair, then c) into jac (row-major, m x (4k + 1)), and the residuals
// y - model into r; inv is work room of k values.
void jacobian(std::span<const double> w, std::span<const double> y, const std::vector<double>& p, std::size_t k,
              double* jac, double* r, std::vector<double>& inv) {
    const std::size_t n = 4 * k + 1;
    for (std::size_t j = 0; j < k; ++j) inv[j] = std::exp(-p[4 * j]);
    for (std::size_t i = 0; i < w.size(); ++i) {
        double* row = &jac[i * n];
        double model = p[4 * k];
        for (std::size_t j = 0; j < k; ++j) {
            const double xi = p[4 * j + 1], a = p[4 * j + 2], b = p[4 * j + 3];
            const double u = w[i] * inv[j];
            const double d = u * u + 2 * xi * u + 1;
            const double num = a * u + b;
            model += num / d;
            row[4 * j] = -u * (a * d - num * (2 * u + 2 * xi)) / (d * d);
            row[4 * j + 1] = -num * 2 * u / (d * d);
            row[4 * j + 2] = u / d;
            row[4 * j + 3] = 1 / d;
        }
        row[4 * k] = 1;
        r[i] = y[i] - model;
    }
}

std::vector<double> pack(const Fit& f) {
    std::vector<double> p;
    for (const auto& q : f.pairs) p.insert(p.end(), {q.lw, q.xi, q.a, q.b});
    p.push_back(f.c);
    return p;
}

}  // namespace

std::vector<double> standard_errors(std::span<const double> w, std::span<const double> y, const Fit& fit) {
    const std::size_t m = w.size(), k = fit.pairs.size(), n = 4 * k + 1;
    if (m <= n || !fit.ok) return {};
    std::vector<double> jac(m * n), r(m), inv(k);
    jacobian(w, y, pack(fit), k, jac.data(), r.data(), inv);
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
