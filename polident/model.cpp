#include "model.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace polident {
namespace {

// The two basis functions of a pair for w: g1 = u/D, g0 = 1/D (u = w/w_k),
// given inv = exp(-ln w_k), computed once per pair.
inline void basis(double inv, double xi, double w, double& g1, double& g0) {
    const double u = w * inv;
    const double d = u * u + 2 * xi * u + 1;
    g1 = u / d;
    g0 = 1 / d;
}

// The inverse scale exp(-ln w_k) of each pair.
std::vector<double> inverse_scales(const std::vector<Pair>& pairs) {
    std::vector<double> inv(pairs.size());
    for (std::size_t j = 0; j < pairs.size(); ++j) inv[j] = std::exp(-pairs[j].lw);
    return inv;
}

// The residuals y - model of a fit over the points (into r when given) and their sum of squares.
double residuals(const Fit& f, std::span<const double> w, std::span<const double> y, double* r) {
    const auto inv = inverse_scales(f.pairs);
    double s = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
        double model = f.c;
        for (std::size_t j = 0; j < f.pairs.size(); ++j) {
            double g1, g0;
            basis(inv[j], f.pairs[j].xi, w[i], g1, g0);
            model += f.pairs[j].a * g1 + f.pairs[j].b * g0;
        }
        const double ri = y[i] - model;
        if (r) r[i] = ri;
        s += ri * ri;
    }
    return s;
}

void sort_pairs(std::vector<Pair>& p) {
    std::sort(p.begin(), p.end(), [](const Pair& a, const Pair& b) { return a.lw < b.lw; });
}

// Cholesky solve of the symmetric positive matrix h (n x n, row-major); false if not positive.
bool cholesky_solve(std::vector<double> h, std::vector<double>& g, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j) {
        double d = h[j * n + j];
        for (std::size_t k = 0; k < j; ++k) d -= h[j * n + k] * h[j * n + k];
        if (!(d > 0)) return false;
        d = std::sqrt(d);
        h[j * n + j] = d;
        for (std::size_t i = j + 1; i < n; ++i) {
            double s = h[i * n + j];
            for (std::size_t k = 0; k < j; ++k) s -= h[i * n + k] * h[j * n + k];
            h[i * n + j] = s / d;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        double s = g[i];
        for (std::size_t k = 0; k < i; ++k) s -= h[i * n + k] * g[k];
        g[i] = s / h[i * n + i];
    }
    for (std::size_t i = n; i-- > 0;) {
        double s = g[i];
        for (std::size_t k = i + 1; k < n; ++k) s -= h[k * n + i] * g[k];
        g[i] = s / h[i * n + i];
    }
    return true;
}

std::vector<double> pack(const Fit& f) {
    std::vector<double> p;
    for (const auto& q : f.pairs) p.insert(p.end(), {q.lw, q.xi, q.a, q.b});
    p.push_back(f.c);
    return p;
}

Fit unpack(const std::vector<double>& p, std::size_t k) {
    Fit f;
    for (std::size_t j = 0; j < k; ++j) f.pairs.push_back({p[4 * j], p[4 * j + 1], p[4 * j + 2], p[4 * j + 3]});
    f.c = p[4 * k];
    return f;
}

}  // namespace

double pair_term(const Pair& p, double w) {
    double g1, g0;
    basis(std::exp(-p.lw), p.xi, w, g1, g0);
    return p.a * g1 + p.b * g0;
}

double chi2_of(const Fit& f, std::span<const double> w, std::span<const double> y) {
    return residuals(f, w, y, nullptr);
}

// Standardised number of sign runs of the residuals (Wald-Wolfowitz).
double runs_z(std::span<const double> r) {
    double np = 0, nm = 0, runs = 0;
    int last = 0;
    for (double v : r) {
        const int sgn = v > 0 ? 1 : (v < 0 ? -1 : 0);
        if (sgn == 0) continue;
        (sgn > 0 ? np : nm) += 1;
        if (sgn != last) runs += 1;
        last = sgn;
    }
    const double n = np + nm;
    if (np == 0 || nm == 0 || n < 3) return 0;
    const double mean = 2 * np * nm / n + 1;
    const double var = 2 * np * nm * (2 * np * nm - n) / (n * n * (n - 1));
    return var > 0 ? (runs - mean) / std::sqrt(var) : 0;
}

double noise_from_differences(std::span<const double> y) {
    if (y.size() < 8) return 0;
    double s = 0;
    std::size_t n = 0;
    for (std::size_t i = 3; i < y.size(); ++i) {
        const double d = y[i] - 3 * y[i - 1] + 3 * y[i - 2] - y[i - 3];
        s += d * d;
        ++n;
    }
    return std::sqrt(s / static_cast<double>(n) / 20.0);
}

bool least_squares(std::vector<double> a, std::vector<double> b, std::size_t m, std::size_t n, std::vector<double>& x) {
    if (m < n) return false;
    std::vector<double> scale(n, 0.0);
    for (std::size_t j = 0; j < n; ++j) {
        double s = 0;
        for (std::size_t i = 0; i < m; ++i) s += a[i * n + j] * a[i * n + j];
        scale[j] = s > 0 ? std::sqrt(s) : 1;
        for (std::size_t i = 0; i < m; ++i) a[i * n + j] /= scale[j];
    }
    std::vector<double> rdiag(n, 0.0);
    for (std::size_t j = 0; j < n; ++j) {
        double norm = 0;
        for (std::size_t i = j; i < m; ++i) norm += a[i * n + j] * a[i * n + j];
        norm = std::sqrt(norm);
        if (norm < 1e-13) {
            rdiag[j] = 0;
            continue;
        }
        const double alpha = a[j * n + j] > 0 ? -norm : norm;
        a[j * n + j] -= alpha;  // v = column - alpha e_j
        double vv = 0;
        for (std::size_t i = j; i < m; ++i) vv += a[i * n + j] * a[i * n + j];
        for (std::size_t c = j + 1; c < n; ++c) {
            double s = 0;
            for (std::size_t i = j; i < m; ++i) s += a[i * n + j] * a[i * n + c];
            const double f = 2 * s / vv;
            for (std::size_t i = j; i < m; ++i) a[i * n + c] -= f * a[i * n + j];
        }
        double s = 0;
        for (std::size_t i = j; i < m; ++i) s += a[i * n + j] * b[i];
        const double f = 2 * s / vv;
        for (std::size_t i = j; i < m; ++i) b[i] -= f * a[i * n + j];
        rdiag[j] = alpha;
    }
    x.assign(n, 0.0);
    for (std::size_t j = n; j-- > 0;) {
        if (rdiag[j] == 0) continue;
        double s = b[j];
        for (std::size_t c = j + 1; c < n; ++c) s -= a[j * n + c] * x[c];
        x[j] = s / rdiag[j];
    }
    for (std::size_t j = 0; j < n; ++j) x[j] /= scale[j];
    return true;
}

Fit solve_amplitudes(std::span<const double> w, std::span<const double> y, std::vector<Pair> pairs) {
    const std::size_t m = w.size(), k = pairs.size(), n = 2 * k + 1;
    Fit f;
    f.pairs = pairs;
    if (m < n) return f;
    std::vector<double> a(m * n), b(y.begin(), y.end()), x;
    const auto inv = inverse_scales(pairs);
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = 0; j < k; ++j) basis(inv[j], pairs[j].xi, w[i], a[i * n + 2 * j], a[i * n + 2 * j + 1]);
        a[i * n + 2 * k] = 1;
    }
    least_squares(a, b, m, n, x);
    for (std::size_t j = 0; j < k; ++j) {
        f.pairs[j].a = x[2 * j];
        f.pairs[j].b = x[2 * j + 1];
    }
    f.c = x[2 * k];
    f.chi2 = chi2_of(f, w, y);
    f.ok = std::isfinite(f.chi2);
    return f;
}

Fit polish(std::span<const double> w, std::span<const double> y, Fit start, int max_iter, double xi_max,
           double tolerance) {
    const std::size_t m = w.size(), k = start.pairs.size(), n = 4 * k + 1;
    if (m < n) return start;
    std::vector<double> p = pack(start);
    double chi2 = chi2_of(start, w, y);
    if (!std::isfinite(chi2)) return start;
    double lambda = 1e-3;
    std::vector<double> jac(m * n), r(m), inv(k);
    for (int it = 0; it < max_iter; ++it) {
        for (std::size_t j = 0; j < k; ++j) inv[j] = std::exp(-p[4 * j]);
        for (std::size_t i = 0; i < m; ++i) {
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
        std::vector<double> h(n * n, 0.0), g(n, 0.0);
        for (std::size_t i = 0; i < m; ++i) {
            const double* row = &jac[i * n];
            for (std::size_t a = 0; a < n; ++a) {
                g[a] += row[a] * r[i];
                for (std::size_t b = 0; b <= a; ++b) h[a * n + b] += row[a] * row[b];
            }
        }
        for (std::size_t a = 0; a < n; ++a)
            for (std::size_t b = 0; b < a; ++b) h[b * n + a] = h[a * n + b];
        bool improved = false;
        for (int tries = 0; tries < 12 && !improved; ++tries) {
            std::vector<double> hl = h, step = g;
            for (std::size_t a = 0; a < n; ++a) hl[a * n + a] += lambda * (h[a * n + a] > 0 ? h[a * n + a] : 1);
            if (cholesky_solve(hl, step, n)) {
                std::vector<double> q = p;
                for (std::size_t a = 0; a < n; ++a) q[a] += step[a];
                bool valid = true;
                for (std::size_t j = 0; j < k; ++j)
                    if (!(q[4 * j + 1] > -0.999) || !(q[4 * j + 1] < xi_max) || !std::isfinite(q[4 * j])) valid = false;
                const double c2 = valid ? chi2_of(unpack(q, k), w, y) : INFINITY;
                if (c2 < chi2) {
                    const double rel = (chi2 - c2) / chi2;
                    p = q;
                    chi2 = c2;
                    lambda = std::max(lambda / 4, 1e-12);
                    improved = true;
                    if (rel < tolerance) it = max_iter;
                    break;
                }
            }
            lambda *= 8;
        }
        if (!improved) break;
    }
    Fit f = unpack(p, k);
    sort_pairs(f.pairs);
    f.chi2 = chi2;
    f.ok = std::isfinite(chi2);
    return f;
}

Fit find_pairs(std::span<const double> w, std::span<const double> y, int k, const Fit* fewer, double noise_variance) {
    const double lo = std::log(w.front()), hi = std::log(w.back());
    const double m = static_cast<double>(w.size());
    // At the noise level: CHI2 at most 1.25 times the noise variance times
    // the degrees of freedom (the estimate from the curve is within about
    // 10 % of the noise; 95 % of the right fits of the generated curves
    // qualify).
    auto at_noise = [&](double chi2, int pairs) { return chi2 <= 1.25 * noise_variance * (m - (4 * pairs + 1)); };
    // The best of the fits whose pairs are all pairs of complex poles
    // (0 < xi < 1), and the best of the others.
    Fit best, other;
    best.chi2 = other.chi2 = INFINITY;
    bool done = false;
    // Each start is polished briefly; the search ends at the first fit at
    // the noise level without structure in its residuals.
    auto consider = [&](std::vector<Pair> start) {
        if (done) return;
        for (auto& p : start) p.xi = std::clamp(p.xi, 0.05, 0.95);
        Fit f = polish(w, y, solve_amplitudes(w, y, start), 40, 1.0, 1e-9);
        if (!f.ok) return;
        const bool regular =
            std::all_of(f.pairs.begin(), f.pairs.end(), [](const Pair& p) { return p.xi > 0 && p.xi < 1; });
        Fit& slot = regular ? best : other;
        if (f.chi2 < slot.chi2) slot = f;
        if (regular && at_noise(f.chi2, k)) {
            std::vector<double> r(w.size());
            residuals(f, w, y, r.data());
            if (runs_z(r) > -2) done = true;
        }
    };
    const bool from_fewer = fewer && fewer->ok && static_cast<int>(fewer->pairs.size()) == k - 1;
    // Pairs spread evenly in log w, lightly to strongly damped, their
    // amplitudes solved for.
    auto log_spaced = [&]() {
        for (double xi : {0.5, 0.3, 0.15})
            for (double shift : {0.5, 0.25, 0.75}) {
                if (k == 1 && shift != 0.5) continue;  // one pair: one placement is enough
                std::vector<Pair> start;
                for (int j = 0; j < k; ++j) start.push_back({lo + (hi - lo) * (j + shift) / k, xi, 0, 0});
                consider(start);
            }
    };
    // The best fit with one pair fewer with one of its pairs split in two,
    // half a decade apart ...
    auto split = [&]() {
        for (std::size_t j = 0; from_fewer && j + 1 < static_cast<std::size_t>(k); ++j) {
            auto start = fewer->pairs;
            const Pair p = start[j];
            start[j].lw = p.lw - 0.25 * 2.302585092994046;
            start.push_back({p.lw + 0.25 * 2.302585092994046, p.xi, 0, 0});
            consider(start);
        }
    };
    // ... or with one pair added in turn along the curve.
    auto added = [&]() {
        constexpr int kPlaces = 12;
        for (double xi : {0.3, 0.1})
            for (int q = 0; from_fewer && q < kPlaces; ++q) {
                auto start = fewer->pairs;
                start.push_back({lo + (hi - lo) * (q + 0.5) / kPlaces, xi, 0, 0});
                consider(start);
            }
    };
    // Measured on the generated curves: with the right count the
    // log-spaced starts reach the noise level first (relocating them first
    // by vector fitting found no more and took longer); with one pair more
    // than a fit already at the noise level, the split pairs do.
    if (from_fewer && at_noise(fewer->chi2, k - 1)) {
        split();
        log_spaced();
    } else {
        log_spaced();
        split();
    }
    added();
    if (!best.ok) best = other;
    return best;
}

Fit finish(std::span<const double> w, std::span<const double> y, const Fit& fit, bool to_the_end) {
    // To the end: the nine digits of the classic programs' optimum.
    return fit.ok ? polish(w, y, fit, 300, INFINITY, to_the_end ? 1e-15 : 1e-14) : fit;
}

namespace {

using Poly = std::vector<double>;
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
        Poly others{1.0};
        for (std::size_t q = 0; q < n; ++q) {
            if (q == k) continue;
            const double inv = std::exp(-pairs[q].lw);
            others = multiply(others, Poly{1.0, 2 * pairs[q].xi * inv, inv * inv});
        }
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
        b[i] /= big;
    }
    least_squares(a, b, n, n, x);
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        pairs[k].a = x[2 * k];
        pairs[k].b = x[2 * k + 1];
        if (!std::isfinite(x[2 * k]) || !std::isfinite(x[2 * k + 1])) return false;
    }
    return true;
}

}  // namespace polident
