#include "separable.h"

#include <algorithm>
#include <cmath>

#include "ollsq.h"

namespace ident {
namespace {

// Cholesky factor of the symmetric matrix h (n x n, row-major, lower
// triangle read) in place; false when h is not positive definite.
bool factor(std::vector<double>& h, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j) {
        double d = h[j * n + j];
        for (std::size_t q = 0; q < j; ++q) d -= h[j * n + q] * h[j * n + q];
        if (!(d > 0) || !std::isfinite(d)) return false;
        d = std::sqrt(d);
        h[j * n + j] = d;
        for (std::size_t i = j + 1; i < n; ++i) {
            double s = h[i * n + j];
            for (std::size_t q = 0; q < j; ++q) s -= h[i * n + q] * h[j * n + q];
            h[i * n + j] = s / d;
        }
    }
    return true;
}

// Solves L L^T x = b in place for the factor of factor(); b holds `cols`
// right-hand sides as columns of an n x cols row-major array.
void substitute(const std::vector<double>& l, std::size_t n, double* b, std::size_t cols) {
    for (std::size_t c = 0; c < cols; ++c) {
        for (std::size_t i = 0; i < n; ++i) {
            double s = b[i * cols + c];
            for (std::size_t q = 0; q < i; ++q) s -= l[i * n + q] * b[q * cols + c];
            b[i * cols + c] = s / l[i * n + i];
        }
        for (std::size_t i = n; i-- > 0;) {
            double s = b[i * cols + c];
            for (std::size_t q = i + 1; q < n; ++q) s -= l[q * n + i] * b[q * cols + c];
            b[i * cols + c] = s / l[i * n + i];
        }
    }
}

// Solves the symmetric positive matrix h (n x n, row-major) against g in
// place; false when h is not positive.
bool cholesky(std::vector<double> h, std::vector<double>& g, std::size_t n) {
    if (!factor(h, n)) return false;
    substitute(h, n, g.data(), 1);
    return true;
}

// The model's shape: its counts and terms, and where its parameters are.
// Nonlinear (theta): lw and ln xi of each pair, then lw of each pole.
// Linear: a and b of each pair, a of each pole, the constant, then the
// lower, the upper and the drift term when taken in.
struct Shape {
    std::size_t pairs = 0, poles = 0;
    bool lower = false, upper = false, drift = false;
    double w_lo = 1, w_hi = 1;

    explicit Shape(const Fit& f, const Sample& s)
        : pairs(f.pairs.size()), poles(f.poles.size()), lower(f.lower), upper(f.upper), drift(f.drift) {
        if (!s.w.empty()) {
            w_lo = s.w.front();
            w_hi = s.w.back();
        }
    }
    std::size_t nonlinear() const { return 2 * pairs + poles; }
    std::size_t linear() const { return 2 * pairs + poles + 1 + (lower ? 1 : 0) + (upper ? 1 : 0) + (drift ? 1 : 0); }
    std::size_t constant() const { return 2 * pairs + poles; }

    std::vector<double> theta(const Fit& f, double xi_floor) const {
        std::vector<double> t;
        for (const auto& p : f.pairs) t.insert(t.end(), {p.lw, std::log(std::max(p.xi, xi_floor))});
        for (const auto& p : f.poles) t.push_back(p.lw);
        return t;
    }
    // Whether entry a of theta is a damping (ln xi).
    bool damping(std::size_t a) const { return a < 2 * pairs && a % 2 == 1; }

    Fit fit(const std::vector<double>& theta, const std::vector<double>& alpha, double chi2) const {
        Fit f;
        for (std::size_t j = 0; j < pairs; ++j)
            f.pairs.push_back({theta[2 * j], std::exp(theta[2 * j + 1]), alpha[2 * j], alpha[2 * j + 1]});
        for (std::size_t r = 0; r < poles; ++r) f.poles.push_back({theta[2 * pairs + r], alpha[2 * pairs + r]});
        std::size_t at = constant();
        f.c = alpha[at++];
        f.lower = lower;
        f.upper = upper;
        f.drift = drift;
        if (lower) f.l = alpha[at++];
        if (upper) f.u = alpha[at++];
        if (drift) f.d = alpha[at++];
        f.w_lo = w_lo;
        f.w_hi = w_hi;
        f.chi2 = chi2;
        f.ok = std::isfinite(chi2);
        std::sort(f.pairs.begin(), f.pairs.end(), [](const Pair& a, const Pair& b) { return a.lw < b.lw; });
        std::sort(f.poles.begin(), f.poles.end(), [](const Pole& a, const Pole& b) { return a.lw < b.lw; });
        return f;
    }
};

// The linear problem at one set of positions and dampings: the weighted
// basis, its solution, and the normal equations of the projected Jacobian.
class Projection {
public:
    Projection(const Sample& sample, const Shape& shape, Solver solver)
        : s_(sample), shape_(shape), n_(shape.linear()), l_(shape.nonlinear()), solver_(solver) {
        const std::size_t m = sample.w.size();
        basis_.resize(m * n_);
        a_.resize(m * n_);
        b_.resize(m);
        x_.resize(n_);
        ipiv_.resize(n_);
        aux_.resize(std::max<std::size_t>(2 * n_, 1));
        inv_.resize(shape.pairs + shape.poles);
        xi_.resize(shape.pairs);
        d_.resize(m * std::max<std::size_t>(l_, 1));
    }

    // Solves for the linear parameters at theta; false when the basis is
    // not of full rank or not finite.
    bool solve(const std::vector<double>& theta) {
        const std::size_t m = s_.w.size(), kp = shape_.pairs, kr = shape_.poles;
        for (std::size_t j = 0; j < kp; ++j) {
            inv_[j] = std::exp(-theta[2 * j]);
            xi_[j] = std::exp(theta[2 * j + 1]);
        }
        for (std::size_t r = 0; r < kr; ++r) inv_[kp + r] = std::exp(-theta[2 * kp + r]);
        for (std::size_t i = 0; i < m; ++i) {
            const double wt = s_.weight(i), w = s_.w[i];
            double* row = &basis_[i * n_];
            for (std::size_t j = 0; j < kp; ++j) {
                const double u = w * inv_[j];
                const double r = wt / (u * u + 2 * xi_[j] * u + 1);
                row[2 * j] = u * r;
                row[2 * j + 1] = r;
            }
            for (std::size_t r = 0; r < kr; ++r) row[2 * kp + r] = wt / (1 + w * inv_[kp + r]);
            std::size_t at = shape_.constant();
            row[at++] = wt;
            if (shape_.lower) row[at++] = wt * (shape_.w_lo / w);
            if (shape_.upper) row[at++] = wt * (w / shape_.w_hi);
            if (shape_.drift) row[at++] = wt * (std::log(w / shape_.w_lo) / 2.302585092994046);
        }
        for (double v : basis_)
            if (!std::isfinite(v)) return false;
        // A basis too close to rank deficiency for its normal equations is
        // solved by Householder.
        householder_ = solver_ == Solver::Householder || !solve_normal();
        return householder_ ? solve_householder() : true;
    }

    double chi2() const { return chi2_; }
    const std::vector<double>& linear() const { return x_; }

    // The normal equations of Kaufman's Jacobian of the projected residual
    // (the derivatives of the model over theta at the solved linear
    // parameters, weighted, projected off the basis): h = J^T J (l x l,
    // row-major) and g = J^T r.
    bool system(std::vector<double>& h, std::vector<double>& g) {
        const std::size_t m = s_.w.size(), l = l_, kp = shape_.pairs, kr = shape_.poles;
        for (std::size_t i = 0; i < m; ++i) {
            const double wt = s_.weight(i), w = s_.w[i];
            double* drow = &d_[i * l];
            for (std::size_t j = 0; j < kp; ++j) {
                const double a = x_[2 * j], b = x_[2 * j + 1];
                const double u = w * inv_[j];
                const double d = u * u + 2 * xi_[j] * u + 1;
                const double num = a * u + b;
                drow[2 * j] = wt * (-u * (a * d - num * (2 * u + 2 * xi_[j])) / (d * d));
                drow[2 * j + 1] = wt * (-num * 2 * u / (d * d) * xi_[j]);
            }
            for (std::size_t r = 0; r < kr; ++r) {
                const double v = w * inv_[kp + r], q = 1 / (1 + v);
                drow[2 * kp + r] = wt * (x_[2 * kp + r] * v * q * q);
            }
        }
        std::fill(h.begin(), h.end(), 0.0);
        std::fill(g.begin(), g.end(), 0.0);
        if (householder_) {
            // Rotated by the kept decomposition, the last m - n rows of the
            // derivatives and of y are the projected ones.
            std::vector<double> xs(n_ * l);
            int ier = 0;
            pf::ollsq1(a_.data(), d_.data(), xs.data(), static_cast<int>(m), static_cast<int>(n_), static_cast<int>(l),
                       0, ipiv_.data(), aux_.data(), ier);
            if (ier != 0) return false;
            for (std::size_t i = n_; i < m; ++i) {
                const double* row = &d_[i * l];
                for (std::size_t a = 0; a < l; ++a) {
                    g[a] += row[a] * b_[i];
                    for (std::size_t c = 0; c <= a; ++c) h[a * l + c] += row[a] * row[c];
                }
            }
        } else {
            // h = D^T D - (B^T D)^T (B^T B)^-1 (B^T D), g = D^T r (r is
            // orthogonal to the basis B).
            std::vector<double> f(n_ * l, 0.0);
            for (std::size_t i = 0; i < m; ++i) {
                const double* row = &d_[i * l];
                const double* bas = &basis_[i * n_];
                for (std::size_t a = 0; a < l; ++a) {
                    g[a] += row[a] * b_[i];
                    for (std::size_t c = 0; c <= a; ++c) h[a * l + c] += row[a] * row[c];
                }
                for (std::size_t q = 0; q < n_; ++q)
                    for (std::size_t a = 0; a < l; ++a) f[q * l + a] += bas[q] * row[a];
            }
            std::vector<double> x = f;
            substitute(gram_, n_, x.data(), l);
            for (std::size_t a = 0; a < l; ++a)
                for (std::size_t c = 0; c <= a; ++c) {
                    double s = 0;
                    for (std::size_t q = 0; q < n_; ++q) s += f[q * l + a] * x[q * l + c];
                    h[a * l + c] -= s;
                }
        }
        for (std::size_t a = 0; a < l; ++a)
            for (std::size_t c = 0; c < a; ++c) h[c * l + a] = h[a * l + c];
        return true;
    }

private:
    bool solve_householder() {
        const std::size_t m = s_.w.size();
        a_ = basis_;
        for (std::size_t i = 0; i < m; ++i) b_[i] = s_.y[i] * s_.weight(i);
        int ier = 0;
        pf::ollsq(a_.data(), b_.data(), x_.data(), static_cast<int>(m), static_cast<int>(n_), 1, 0, ipiv_.data(),
                  aux_.data(), ier);
        if (ier != 0) return false;
        chi2_ = aux_[0];
        return std::isfinite(chi2_);
    }

    // The normal equations B^T B x = B^T y by Cholesky, the residual r = y -
    // B x into b_ and its sum of squares; false when B^T B is not
    // positive definite to the precision of the arithmetic.
    bool solve_normal() {
        const std::size_t m = s_.w.size();
        gram_.assign(n_ * n_, 0.0);
        std::fill(x_.begin(), x_.end(), 0.0);
        for (std::size_t i = 0; i < m; ++i) {
            const double* row = &basis_[i * n_];
            const double yw = s_.y[i] * s_.weight(i);
            for (std::size_t a = 0; a < n_; ++a) {
                x_[a] += row[a] * yw;
                for (std::size_t c = 0; c <= a; ++c) gram_[a * n_ + c] += row[a] * row[c];
            }
        }
        if (!factor(gram_, n_)) return false;
        // A factor whose diagonal spans more than 1e-7 is left to Householder:
        // the normal equations square the condition of the basis.
        double lo = INFINITY, hi = 0;
        for (std::size_t a = 0; a < n_; ++a) {
            lo = std::min(lo, gram_[a * n_ + a]);
            hi = std::max(hi, gram_[a * n_ + a]);
        }
        if (!(lo > 1e-7 * hi)) return false;
        substitute(gram_, n_, x_.data(), 1);
        chi2_ = 0;
        for (std::size_t i = 0; i < m; ++i) {
            const double* row = &basis_[i * n_];
            double f = 0;
            for (std::size_t a = 0; a < n_; ++a) f += row[a] * x_[a];
            b_[i] = s_.y[i] * s_.weight(i) - f;
            chi2_ += b_[i] * b_[i];
        }
        return std::isfinite(chi2_);
    }

    Sample s_;
    Shape shape_;
    std::size_t n_, l_;
    Solver solver_;
    bool householder_ = true;
    std::vector<double> basis_, a_, b_, x_, d_, inv_, xi_, gram_;
    std::vector<int> ipiv_;
    std::vector<double> aux_;
    double chi2_ = 0;
};

}  // namespace

double separable_chi2(const Sample& sample, const Fit& start) {
    const Shape shape(start, sample);
    if (sample.w.size() <= shape.linear()) return INFINITY;
    Projection p(sample, shape, Solver::NormalEquations);
    return p.solve(shape.theta(start, 1e-300)) ? p.chi2() : INFINITY;
}

std::vector<double> separable_chi2(const Sample& sample, const std::vector<Fit>& starts) {
    std::vector<double> out(starts.size(), INFINITY);
    if (starts.empty()) return out;
    const Shape shape(starts.front(), sample);
    if (sample.w.size() <= shape.linear()) return out;
    Projection p(sample, shape, Solver::NormalEquations);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const Shape mine(starts[i], sample);
        if (mine.pairs != shape.pairs || mine.poles != shape.poles || mine.lower != shape.lower ||
            mine.upper != shape.upper || mine.drift != shape.drift) {
            out[i] = separable_chi2(sample, starts[i]);
            continue;
        }
        if (p.solve(shape.theta(starts[i], 1e-300))) out[i] = p.chi2();
    }
    return out;
}

Fit solve_linear(const Sample& sample, const Fit& start) {
    const Shape shape(start, sample);
    Fit f = start;
    f.ok = false;
    if (sample.w.size() <= shape.linear()) return f;
    Projection p(sample, shape, Solver::Householder);
    const auto theta = shape.theta(start, 1e-300);
    if (!p.solve(theta)) return f;
    return shape.fit(theta, p.linear(), p.chi2());
}

Fit fit_separable(const Sample& sample, const Fit& start, const SeparableOptions& options) {
    const Shape shape(start, sample);
    const std::size_t m = sample.w.size(), n = shape.linear(), l = shape.nonlinear();
    Fit failed = start;
    failed.ok = false;
    if (m <= n) {
        failed.stop = Stop::TooFewPoints;
        return failed;
    }
    std::vector<double> theta = shape.theta(start, options.xi_min);
    const double eta_max = std::log(options.xi_max), eta_min = std::log(options.xi_min);
    // The bounds of each position: the reach of the points, or the points
    // themselves for a mode that starts within them and must stay.
    const double band_lo = std::log(sample.w.front()), band_hi = std::log(sample.w.back());
    std::vector<double> lw_min(l), lw_max(l);
    for (std::size_t a = 0; a < l; ++a) {
        const bool in = theta[a] >= band_lo && theta[a] <= band_hi;
        lw_min[a] = options.inside && in ? band_lo : band_lo - options.reach * 2.302585092994046;
        lw_max[a] = options.inside && in ? band_hi : band_hi + options.reach * 2.302585092994046;
    }
    Projection now(sample, shape, options.solver), trial(sample, shape, options.solver);
    if (!now.solve(theta)) {
        failed.stop = Stop::NotFinite;
        return failed;
    }
    double chi2 = now.chi2();
    double lambda = 1e-3;
    std::vector<double> h(l * l), g(l);
    Stop stop = Stop::MaxIterations;
    int it = 0;
    // A model of amplitudes alone (no pair, no pole) is solved at once.
    if (l == 0) stop = Stop::Converged;
    for (; it < options.max_iterations && stop == Stop::MaxIterations; ++it) {
        if (!now.system(h, g)) {
            stop = Stop::NoDecrease;
            break;
        }
        // A damping at its floor that CHI2 would take lower stays there:
        // held out of the step, so that the others converge.
        for (std::size_t a = 0; a < l; ++a) {
            if (shape.damping(a) && theta[a] <= eta_min && g[a] < 0) {
                for (std::size_t b = 0; b < l; ++b) h[a * l + b] = h[b * l + a] = 0;
                h[a * l + a] = 1;
                g[a] = 0;
            }
        }
        bool improved = false;
        for (int tries = 0; tries < 12 && !improved; ++tries) {
            std::vector<double> hl = h, step = g;
            for (std::size_t a = 0; a < l; ++a) hl[a * l + a] += lambda * (h[a * l + a] > 0 ? h[a * l + a] : 1);
            if (cholesky(hl, step, l)) {
                std::vector<double> next = theta;
                bool valid = true;
                for (std::size_t a = 0; a < l; ++a) {
                    next[a] += step[a];
                    if (!std::isfinite(next[a])) valid = false;
                    if (shape.damping(a)) {
                        next[a] = std::max(next[a], eta_min);
                        if (!(next[a] < eta_max)) valid = false;
                    } else if (!(next[a] >= lw_min[a] && next[a] <= lw_max[a]) && theta[a] >= lw_min[a] &&
                               theta[a] <= lw_max[a]) {
                        valid = false;  // a position leaving its bounds
                    }
                }
                if (valid && trial.solve(next) && trial.chi2() < chi2) {
                    const double rel = (chi2 - trial.chi2()) / chi2;
                    theta = next;
                    chi2 = trial.chi2();
                    std::swap(now, trial);
                    lambda = std::max(lambda / 4, 1e-12);
                    improved = true;
                    if (rel < options.tolerance) stop = Stop::Converged;
                    break;
                }
            }
            lambda *= 8;
        }
        if (!improved) stop = Stop::NoDecrease;
    }
    Fit f = shape.fit(theta, now.linear(), chi2);
    f.stop = stop;
    f.iterations = it;
    return f;
}

}  // namespace ident
