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

// The linear problem at one set of positions and dampings: the basis
// (u/D, 1/D of each pair, then 1), its solution, and the normal equations
// of the projected Jacobian.
class Projection {
public:
    Projection(std::span<const double> w, std::span<const double> y, std::size_t pairs, Solver solver)
        : w_(w), y_(y), k_(pairs), n_(2 * pairs + 1), solver_(solver) {
        const std::size_t m = w.size();
        basis_.resize(m * n_);
        a_.resize(m * n_);
        b_.resize(m);
        x_.resize(n_);
        ipiv_.resize(n_);
        aux_.resize(2 * n_);
        inv_.resize(k_);
        xi_.resize(k_);
        d_.resize(m * 2 * k_);
    }

    // Solves for the amplitudes at theta (lw, ln xi of each pair); false
    // when the basis is not of full rank or not finite.
    bool solve(const std::vector<double>& theta) {
        const std::size_t m = w_.size();
        for (std::size_t j = 0; j < k_; ++j) {
            inv_[j] = std::exp(-theta[2 * j]);
            xi_[j] = std::exp(theta[2 * j + 1]);
        }
        for (std::size_t i = 0; i < m; ++i) {
            double* row = &basis_[i * n_];
            for (std::size_t j = 0; j < k_; ++j) {
                const double u = w_[i] * inv_[j];
                const double r = 1 / (u * u + 2 * xi_[j] * u + 1);
                row[2 * j] = u * r;
                row[2 * j + 1] = r;
            }
            row[2 * k_] = 1;
        }
        for (double v : basis_)
            if (!std::isfinite(v)) return false;
        // A basis too close to rank deficiency for its normal equations is
        // solved by Householder.
        householder_ = solver_ == Solver::Householder || !solve_normal();
        return householder_ ? solve_householder() : true;
    }

    double chi2() const { return chi2_; }
    const std::vector<double>& amplitudes() const { return x_; }

    // The normal equations of Kaufman's Jacobian of the projected residual
    // (the derivatives of the model over theta at the solved amplitudes,
    // projected off the basis): h = J^T J (l x l, row-major) and g = J^T r.
    bool system(std::vector<double>& h, std::vector<double>& g) {
        const std::size_t m = w_.size(), l = 2 * k_;
        for (std::size_t i = 0; i < m; ++i) {
            for (std::size_t j = 0; j < k_; ++j) {
                const double a = x_[2 * j], b = x_[2 * j + 1];
                const double u = w_[i] * inv_[j];
                const double d = u * u + 2 * xi_[j] * u + 1;
                const double num = a * u + b;
                d_[i * l + 2 * j] = -u * (a * d - num * (2 * u + 2 * xi_[j])) / (d * d);
                d_[i * l + 2 * j + 1] = -num * 2 * u / (d * d) * xi_[j];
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
        const std::size_t m = w_.size();
        a_ = basis_;
        std::copy(y_.begin(), y_.end(), b_.begin());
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
        const std::size_t m = w_.size();
        gram_.assign(n_ * n_, 0.0);
        std::fill(x_.begin(), x_.end(), 0.0);
        for (std::size_t i = 0; i < m; ++i) {
            const double* row = &basis_[i * n_];
            for (std::size_t a = 0; a < n_; ++a) {
                x_[a] += row[a] * y_[i];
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
            b_[i] = y_[i] - f;
            chi2_ += b_[i] * b_[i];
        }
        return std::isfinite(chi2_);
    }

    std::span<const double> w_, y_;
    std::size_t k_, n_;
    Solver solver_;
    bool householder_ = true;
    std::vector<double> basis_, a_, b_, x_, d_, inv_, xi_, gram_;
    std::vector<int> ipiv_;
    std::vector<double> aux_;
    double chi2_ = 0;
};

// Solves the symmetric positive matrix h (n x n, row-major) against g in
// place; false when h is not positive.
bool cholesky(std::vector<double> h, std::vector<double>& g, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j) {
        double d = h[j * n + j];
        for (std::size_t q = 0; q < j; ++q) d -= h[j * n + q] * h[j * n + q];
        if (!(d > 0)) return false;
        d = std::sqrt(d);
        h[j * n + j] = d;
        for (std::size_t i = j + 1; i < n; ++i) {
            double s = h[i * n + j];
            for (std::size_t q = 0; q < j; ++q) s -= h[i * n + q] * h[j * n + q];
            h[i * n + j] = s / d;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        double s = g[i];
        for (std::size_t q = 0; q < i; ++q) s -= h[i * n + q] * g[q];
        g[i] = s / h[i * n + i];
    }
    for (std::size_t i = n; i-- > 0;) {
        double s = g[i];
        for (std::size_t q = i + 1; q < n; ++q) s -= h[q * n + i] * g[q];
        g[i] = s / h[i * n + i];
    }
    return true;
}

Fit result(const std::vector<double>& theta, const std::vector<double>& alpha, std::size_t k, double chi2) {
    Fit f;
    for (std::size_t j = 0; j < k; ++j)
        f.pairs.push_back({theta[2 * j], std::exp(theta[2 * j + 1]), alpha[2 * j], alpha[2 * j + 1]});
    f.c = alpha[2 * k];
    f.chi2 = chi2;
    f.ok = std::isfinite(chi2);
    std::sort(f.pairs.begin(), f.pairs.end(), [](const Pair& a, const Pair& b) { return a.lw < b.lw; });
    return f;
}

}  // namespace

double separable_chi2(std::span<const double> w, std::span<const double> y, const std::vector<Pair>& pairs) {
    const std::size_t k = pairs.size();
    if (w.size() <= 2 * k + 1) return INFINITY;
    std::vector<double> theta(2 * k);
    for (std::size_t j = 0; j < k; ++j) {
        theta[2 * j] = pairs[j].lw;
        theta[2 * j + 1] = std::log(std::max(pairs[j].xi, 1e-300));
    }
    Projection p(w, y, k, Solver::NormalEquations);
    return p.solve(theta) ? p.chi2() : INFINITY;
}

std::vector<double> separable_chi2(std::span<const double> w, std::span<const double> y,
                                   const std::vector<std::vector<Pair>>& starts) {
    std::vector<double> out(starts.size(), INFINITY);
    if (starts.empty()) return out;
    const std::size_t k = starts.front().size();
    if (w.size() <= 2 * k + 1) return out;
    Projection p(w, y, k, Solver::NormalEquations);
    std::vector<double> theta(2 * k);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        if (starts[i].size() != k) {
            out[i] = separable_chi2(w, y, starts[i]);
            continue;
        }
        for (std::size_t j = 0; j < k; ++j) {
            theta[2 * j] = starts[i][j].lw;
            theta[2 * j + 1] = std::log(std::max(starts[i][j].xi, 1e-300));
        }
        if (p.solve(theta)) out[i] = p.chi2();
    }
    return out;
}

Fit fit_separable(std::span<const double> w, std::span<const double> y, const std::vector<Pair>& start,
                  const SeparableOptions& options) {
    const std::size_t m = w.size(), k = start.size(), n = 2 * k + 1, l = 2 * k;
    Fit failed;
    failed.pairs = start;
    if (m <= n) {
        failed.stop = Stop::TooFewPoints;
        return failed;
    }
    std::vector<double> theta(l);
    for (std::size_t j = 0; j < k; ++j) {
        theta[2 * j] = start[j].lw;
        theta[2 * j + 1] = std::log(std::max(start[j].xi, options.xi_min));
    }
    const double eta_max = std::log(options.xi_max), eta_min = std::log(options.xi_min);
    Projection now(w, y, k, options.solver), trial(w, y, k, options.solver);
    if (!now.solve(theta)) {
        failed.stop = Stop::NotFinite;
        return failed;
    }
    double chi2 = now.chi2();
    double lambda = 1e-3;
    std::vector<double> h(l * l), g(l);
    Stop stop = Stop::MaxIterations;
    int it = 0;
    for (; it < options.max_iterations && stop == Stop::MaxIterations; ++it) {
        if (!now.system(h, g)) {
            stop = Stop::NoDecrease;
            break;
        }
        // A damping at its floor that CHI2 would take lower stays there:
        // held out of the step, so that the others converge.
        for (std::size_t j = 0; j < k; ++j) {
            const std::size_t a = 2 * j + 1;
            if (theta[a] <= eta_min && g[a] < 0) {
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
                }
                for (std::size_t j = 0; j < k; ++j) {
                    next[2 * j + 1] = std::max(next[2 * j + 1], eta_min);
                    if (!(next[2 * j + 1] < eta_max)) valid = false;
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
    Fit f = result(theta, now.amplitudes(), k, chi2);
    f.stop = stop;
    f.iterations = it;
    return f;
}

}  // namespace ident
