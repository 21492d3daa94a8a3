// Pole pairs of the example in the two forms the programs use.
//
// A pair at position rho (natural logarithm of its characteristic abscissa)
// with damping xi and amplitudes a (bump) and b (sigmoid) adds
//     (a*s + b) / (s*s + 2*xi*s + 1),   s = exp(t - rho),
// to the curve at log-abscissa t: the mode list entry of multiplicity 2 and
// the result of polfit2. polfitn writes the sum of its pairs instead as one
// rational function of E = exp(t):
//     (TQ(1) + TQ(2)*E + ... + TQ(2N)*E^(2N-1)) / (F_1(E) * ... * F_N(E)),
//     F_k(E) = 2*E*(cosh(t - rho_k) + xi_k) = exp(rho_k) + 2*xi_k*E + E*E/exp(rho_k).
// Splitting that fraction into partial fractions gives back a and b of every
// pair: F_k divides (a_k*E + b_k*exp(rho_k)) * prod over m != k of F_m, and
// these 2N polynomials span the numerators.
#pragma once

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

namespace example {

struct Pair {
    double rho = 0;
    double xi = 0;
    double a = 0;
    double b = 0;
};

// Contribution of one pair at log-abscissa t.
inline double pair_term(const Pair& p, double t) {
    const double s = std::exp(t - p.rho);
    return (p.a * s + p.b) / (s * s + 2 * p.xi * s + 1);
}

// Contribution of a real pole (rho, a) at log-abscissa t: a / (s + 1).
inline double pole_term(double rho, double a, double t) { return a / (std::exp(t - rho) + 1); }

namespace detail {

using Poly = std::vector<double>;  // coefficient of E^j at index j

inline Poly multiply(const Poly& p, const Poly& q) {
    Poly r(p.size() + q.size() - 1, 0.0);
    for (std::size_t i = 0; i < p.size(); ++i)
        for (std::size_t j = 0; j < q.size(); ++j) r[i + j] += p[i] * q[j];
    return r;
}

// Column 2k of the result is the numerator polynomial that a_k multiplies,
// column 2k+1 the one b_k multiplies; row j is the coefficient of E^j.
inline std::vector<std::vector<double>> numerator_basis(const std::vector<Pair>& pairs) {
    const std::size_t n = pairs.size();
    std::vector<std::vector<double>> m(2 * n, std::vector<double>(2 * n, 0.0));
    for (std::size_t k = 0; k < n; ++k) {
        Poly others{1.0};
        for (std::size_t q = 0; q < n; ++q) {
            if (q == k) continue;
            const double r = std::exp(pairs[q].rho);
            others = multiply(others, Poly{r, 2 * pairs[q].xi, 1 / r});
        }
        const Poly pa = multiply(others, Poly{0.0, 1.0});
        const Poly pb = multiply(others, Poly{std::exp(pairs[k].rho)});
        for (std::size_t j = 0; j < 2 * n; ++j) {
            m[j][2 * k] = j < pa.size() ? pa[j] : 0.0;
            m[j][2 * k + 1] = j < pb.size() ? pb[j] : 0.0;
        }
    }
    return m;
}

}  // namespace detail

// The numerator coefficients TQ(1..2N) of polfitn for the given pairs.
inline std::vector<double> amplitudes_to_tq(const std::vector<Pair>& pairs) {
    const auto m = detail::numerator_basis(pairs);
    std::vector<double> tq(m.size(), 0.0);
    for (std::size_t j = 0; j < m.size(); ++j)
        for (std::size_t k = 0; k < pairs.size(); ++k) tq[j] += m[j][2 * k] * pairs[k].a + m[j][2 * k + 1] * pairs[k].b;
    return tq;
}

// Sets a and b of every pair (whose rho and xi are given) from the numerator
// coefficients TQ(1..2N). Throws when the pairs coincide (no unique split).
inline void tq_to_amplitudes(const std::vector<double>& tq, std::vector<Pair>& pairs) {
    auto m = detail::numerator_basis(pairs);
    const std::size_t n = m.size();
    if (tq.size() != n) throw std::runtime_error("need 2 amplitudes TQ per pair");
    std::vector<double> x = tq;
    // Gaussian elimination with partial pivoting, rows scaled to unit maximum
    // first because the coefficients of high powers of E are tiny.
    for (std::size_t i = 0; i < n; ++i) {
        double big = 0;
        for (double v : m[i]) big = std::fmax(big, std::fabs(v));
        if (big == 0) throw std::runtime_error("pairs do not split");
        for (double& v : m[i]) v /= big;
        x[i] /= big;
    }
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t p = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[p][c])) p = r;
        if (std::fabs(m[p][c]) < 1e-14) throw std::runtime_error("pairs do not split");
        std::swap(m[p], m[c]);
        std::swap(x[p], x[c]);
        for (std::size_t r = c + 1; r < n; ++r) {
            const double f = m[r][c] / m[c][c];
            for (std::size_t k = c; k < n; ++k) m[r][k] -= f * m[c][k];
            x[r] -= f * x[c];
        }
    }
    for (std::size_t c = n; c-- > 0;) {
        double s = x[c];
        for (std::size_t k = c + 1; k < n; ++k) s -= m[c][k] * x[k];
        x[c] = s / m[c][c];
    }
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        pairs[k].a = x[2 * k];
        pairs[k].b = x[2 * k + 1];
    }
}

}  // namespace example
