/*
 * Turns a fit vector into pairs with amplitudes and carries the run's covariance over to them. A
 * slot table says where each position and damping sits, and a callable built on it does the split.
 * The error calculation calls it at the solution, then at two displaced vectors per differenced
 * entry.
 */
#include "split.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace polident {

using ident::Pair;

// With 2 pairs, TQ takes indices 0 to 3, so rho gets 4 and 5, xi 6 and 7.
PairSlots all_fitted(std::size_t pairs) {
    PairSlots s;
    for (std::size_t j = 0; j < pairs; ++j) {
        s.rho.emplace_back(2 * pairs + j);
        s.xi.emplace_back(3 * pairs + j);
    }
    s.held_rho.assign(pairs, 0.0);
    s.held_xi.assign(pairs, 0.0);
    return s;
}

std::vector<Pair> pair_poles(const PairSlots& slots, std::span<const double> v) {
    std::vector<Pair> out(slots.pairs(), Pair{});
    for (std::size_t j = 0; j < out.size(); ++j) {
        out[j].lw = slots.rho[j] ? v[*slots.rho[j]] : slots.held_rho[j];
        out[j].xi = slots.xi[j] ? v[*slots.xi[j]] : slots.held_xi[j];
    }
    return out;
}

PairsOf polfitn0_pairs(const PairSlots& slots) {
    // Captures the slots by value, so the callable can outlive the caller's table.
    return [slots](const std::vector<double>& v, std::vector<Pair>& out) {
        out = pair_poles(slots, v);
        return ident::tq_to_amplitudes(std::span<const double>(v.data(), 2 * slots.pairs()), out);
    };
}

SplitPairs split_pairs(const std::vector<double>& v, const std::vector<double>& covariance,
                       std::optional<double> factor, const PairsOf& split) {
    SplitPairs out;
    if (!split(v, out.pairs)) throw std::runtime_error("the pairs do not split: two pairs coincide");
    const std::size_t k = out.pairs.size(), n = v.size();
    out.a_se.assign(k, std::nullopt);
    out.b_se.assign(k, std::nullopt);
    if (covariance.size() != n * n || !factor) return out;
    // Jacobian of (a_j, b_j) over the fit vector by central differences.
    std::vector<double> jac(2 * k * n, 0.0);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double var = covariance[i * n + i] * *factor;
        // The larger step wins: v[i] = 2 with variance 0.04 gives max(2e-7, 2e-4) = 2e-4.
        const double h = std::max(1e-7 * std::fabs(v[i]), 1e-3 * std::sqrt(std::max(var, 0.0)));
        // A zero entry without variance has no usable step; its column stays zero.
        if (!(h > 0)) continue;
        auto up = v, dn = v;
        up[i] += h;
        dn[i] -= h;
        std::vector<Pair> pu, pd;
        if (!split(up, pu) || !split(dn, pd)) return out;
        for (std::size_t j = 0; j < k; ++j) {
            jac[(2 * j) * n + i] = (pu[j].a - pd[j].a) / (2 * h);
            jac[(2 * j + 1) * n + i] = (pu[j].b - pd[j].b) / (2 * h);
        }
    }
    for (std::size_t r = 0; r < 2 * k; ++r) {
        double s = 0;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t q = 0; q < n; ++q) s += jac[r * n + i] * covariance[i * n + q] * jac[r * n + q];
        s *= *factor;
        // Even rows are a, odd rows b; a negative or NaN variance leaves the error unset.
        if (s >= 0) (r % 2 == 0 ? out.a_se : out.b_se)[r / 2] = std::sqrt(s);
    }
    return out;
}

}  // namespace polident
