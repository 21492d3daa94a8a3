#include "model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "ollsq.h"
#include "varpro.h"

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

double noise_of_curve(std::span<const double> x, std::span<const double> y) {
    // Distinct abscissae with the mean of their ordinates and their count;
    // each repeated abscissa gives the difference of its ordinate from the
    // mean of the earlier ones, scaled to the variance of one point.
    std::vector<double> ux, uy, d;
    std::vector<double> count;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (!ux.empty() && x[i] == ux.back()) {
            const double n = count.back();
            d.push_back((y[i] - uy.back()) * std::sqrt(n / (n + 1)));
            uy.back() = (uy.back() * n + y[i]) / (n + 1);
            count.back() = n + 1;
        } else {
            ux.push_back(x[i]);
            uy.push_back(y[i]);
            count.push_back(1);
        }
    }
    // The third divided difference over each four successive distinct
    // abscissae, divided by its standard deviation for a unit noise.
    for (std::size_t j = 0; j + 3 < ux.size(); ++j) {
        double sum = 0, var = 0;
        for (std::size_t l = j; l < j + 4; ++l) {
            double c = 1;
            for (std::size_t q = j; q < j + 4; ++q)
                if (q != l) c /= ux[l] - ux[q];
            sum += c * uy[l];
            var += c * c / count[l];
        }
        if (var > 0 && std::isfinite(var)) d.push_back(sum / std::sqrt(var));
    }
    if (d.empty()) return 0;
    std::vector<double> size(d.size());
    for (std::size_t i = 0; i < d.size(); ++i) size[i] = std::fabs(d[i]);
    const auto mid = size.begin() + static_cast<std::ptrdiff_t>(size.size() / 2);
    std::nth_element(size.begin(), mid, size.end());
    // The median of |d| is 0.6745 standard deviations of a normal noise.
    const double rough = *mid / 0.6744897501960817;
    double s2 = 0;
    std::size_t n = 0;
    for (double v : d)
        if (std::fabs(v) <= 3.5 * rough) {
            s2 += v * v;
            ++n;
        }
    // A normal variable cut at 3.5 standard deviations keeps 0.99389 of its variance.
    return n > 0 ? std::sqrt(s2 / static_cast<double>(n) / 0.9938875) : 0;
}

double decimal_unit(std::span<const double> y) {
    std::vector<double> units;
    for (double v : y) {
        if (v == 0 || !std::isfinite(v)) continue;
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
        const std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
        const auto e = t.find('e');
        int digits = 0;
        for (std::size_t i = 0; i < e; ++i) digits += t[i] >= '0' && t[i] <= '9';
        int exponent = 0;
        std::from_chars(t.data() + e + 1 + (t[e + 1] == '+'), t.data() + t.size(), exponent);
        units.push_back(std::pow(10.0, exponent - digits + 1));
    }
    if (units.empty()) return 0;
    const auto mid = units.begin() + static_cast<std::ptrdiff_t>(units.size() / 2);
    std::nth_element(units.begin(), mid, units.end());
    return *mid;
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
    if (m < n) {
        start.stop = Stop::TooFewPoints;
        return start;
    }
    std::vector<double> p = pack(start);
    double chi2 = chi2_of(start, w, y);
    if (!std::isfinite(chi2)) {
        start.stop = Stop::NotFinite;
        return start;
    }
    double lambda = 1e-3;
    std::vector<double> jac(m * n), r(m), inv(k);
    Stop stop = Stop::MaxIterations;
    int it = 0;
    for (; it < max_iter && stop == Stop::MaxIterations; ++it) {
        jacobian(w, y, p, k, jac.data(), r.data(), inv);
        // The dampings are fitted as ln xi: a step can take a damping as
        // close to 0 as the curve asks, never below it.
        for (std::size_t i = 0; i < m; ++i)
            for (std::size_t j = 0; j < k; ++j) jac[i * n + 4 * j + 1] *= p[4 * j + 1];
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
                for (std::size_t j = 0; j < k; ++j) q[4 * j + 1] = p[4 * j + 1] * std::exp(step[4 * j + 1]);
                bool valid = true;
                for (std::size_t j = 0; j < k; ++j)
                    if (!(q[4 * j + 1] > 0) || !(q[4 * j + 1] < xi_max) || !std::isfinite(q[4 * j])) valid = false;
                const double c2 = valid ? chi2_of(unpack(q, k), w, y) : INFINITY;
                if (c2 < chi2) {
                    const double rel = (chi2 - c2) / chi2;
                    p = q;
                    chi2 = c2;
                    lambda = std::max(lambda / 4, 1e-12);
                    improved = true;
                    if (rel < tolerance) stop = Stop::Converged;
                    break;
                }
            }
            lambda *= 8;
        }
        if (!improved) stop = Stop::NoDecrease;
    }
    Fit f = unpack(p, k);
    sort_pairs(f.pairs);
    f.chi2 = chi2;
    f.ok = std::isfinite(chi2);
    f.stop = stop;
    f.iterations = it;
    return f;
}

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

Fit find_pairs(std::span<const double> w, std::span<const double> y, int k, const Fit* fewer, double noise_variance) {
    // The most starts polished, the most promising first.
    constexpr int kMaxPolished = 6;
    // Rounds of moving a pair that serves nothing in the best fit.
    constexpr int kRelocations = 3;
    constexpr int kPlaces = 24;  // places along the curve for a pair added or moved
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
    auto consider = [&](const std::vector<Pair>& start) {
        Fit f = fit_separable(w, y, start, {.max_iterations = 40, .tolerance = 1e-9, .xi_max = 1.0});
        if (!f.ok) return;
        const bool regular =
            std::all_of(f.pairs.begin(), f.pairs.end(), [](const Pair& p) { return p.xi > 1e-3 && p.xi < 1; });
        Fit& slot = regular ? best : other;
        if (f.chi2 < slot.chi2) slot = f;
        if (regular && at_noise(f.chi2, k)) {
            std::vector<double> r(w.size());
            residuals(f, w, y, r.data());
            if (runs_z(r) > -2) done = true;
        }
    };
    const bool from_fewer = fewer && fewer->ok && static_cast<int>(fewer->pairs.size()) == k - 1;
    std::vector<std::vector<Pair>> starts;
    // Pairs spread evenly in log w.
    for (double shift : {0.5, 0.25, 0.75}) {
        if (k == 1) break;  // one pair: the places along the curve below
        std::vector<Pair> start;
        for (int j = 0; j < k; ++j) start.push_back({lo + (hi - lo) * (j + shift) / k, 0.3, 0, 0});
        starts.push_back(start);
    }
    // The best fit with one pair fewer with one of its pairs split in two,
    // half a decade apart ...
    for (std::size_t j = 0; from_fewer && j + 1 < static_cast<std::size_t>(k); ++j) {
        auto start = fewer->pairs;
        const Pair p = start[j];
        start[j].lw = p.lw - 0.25 * 2.302585092994046;
        start.push_back({p.lw + 0.25 * 2.302585092994046, p.xi, 0, 0});
        starts.push_back(start);
    }
    // ... or with one pair added in turn along the curve (one pair: placed
    // in turn along the curve).
    for (double xi : {0.3, 0.1})
        for (int q = 0; (from_fewer || k == 1) && q < kPlaces; ++q) {
            auto start = k == 1 ? std::vector<Pair>{} : fewer->pairs;
            start.push_back({lo + (hi - lo) * (q + 0.5) / kPlaces, xi, 0, 0});
            starts.push_back(start);
        }
    // The starts in the order of what their amplitudes alone reach: the
    // missing pair's place shows in the linear fit already.
    std::vector<std::pair<double, std::size_t>> order;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        for (auto& p : starts[i]) p.xi = std::clamp(p.xi, 0.05, 0.95);
        order.emplace_back(separable_chi2(w, y, starts[i]), i);
    }
    std::stable_sort(order.begin(), order.end());
    int polished = 0;
    for (const auto& [chi2, i] : order) {
        if (done || polished == kMaxPolished) break;
        consider(starts[i]);
        ++polished;
    }
    // A pair of the best fit that serves nothing there (collapsed, or the
    // best fit holds none in its search bounds) is moved: taken out and
    // placed anew where the linear fit wants it most.
    for (int round = 0; round < kRelocations && !done && k >= 2; ++round) {
        const Fit base = best.ok ? best : other;
        if (!base.ok) break;
        std::size_t worst = base.pairs.size();
        for (std::size_t j = 0; j < base.pairs.size(); ++j)
            if (base.pairs[j].xi < 0.01 || base.pairs[j].xi >= 0.999) worst = j;
        if (worst == base.pairs.size()) break;
        std::vector<std::pair<double, std::vector<Pair>>> moved;
        for (double xi : {0.3, 0.1})
            for (int q = 0; q < kPlaces; ++q) {
                auto start = base.pairs;
                start[worst] = {lo + (hi - lo) * (q + 0.5) / kPlaces, xi, 0, 0};
                for (auto& p : start) p.xi = std::clamp(p.xi, 0.05, 0.95);
                moved.emplace_back(separable_chi2(w, y, start), start);
            }
        std::stable_sort(moved.begin(), moved.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        const double before = base.chi2;
        for (int t = 0; t < 2 && !done; ++t) consider(moved[static_cast<std::size_t>(t)].second);
        if (!((best.ok ? best : other).chi2 < before)) break;
    }
    if (!best.ok) best = other;
    return best;
}

Fit finish(std::span<const double> w, std::span<const double> y, const Fit& fit, bool to_the_end) {
    // To the end: the nine digits of the classic programs' optimum.
    if (!fit.ok) return fit;
    return fit_separable(w, y, fit.pairs, {.max_iterations = 300, .tolerance = to_the_end ? 1e-15 : 1e-14});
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
