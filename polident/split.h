// The split of an N-pair run's joint numerator into each pair's amplitudes:
// polfitn0's TQ, and through it polfitn's, holds the pairs' sum as one
// polynomial over the product of their denominators; partial fractions give
// back a and b of every pair, and the run's covariance their standard errors.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model.h"

namespace polident {

// Where the fit vector of an N-pair run holds each pair's position and
// damping; a value the run held (not fitted) is given instead.
struct PairSlots {
    std::vector<std::optional<std::size_t>> rho, xi;  // index in the fit vector; none: held
    std::vector<double> held_rho, held_xi;            // the values of those held
    std::size_t pairs() const { return rho.size(); }
};

// Every position and damping fitted, in the order of polfitn0's code list:
// TQ(1..2K), TRHO(1..K), TXI(1..K), TC.
PairSlots all_fitted(std::size_t pairs);

// The pairs' positions and dampings in a fit vector (amplitudes zero).
std::vector<ident::Pair> pair_poles(const PairSlots& slots, std::span<const double> v);

// The pairs a fit vector stands for, their a and b set; false when they do
// not split.
using PairsOf = std::function<bool(const std::vector<double>& v, std::vector<ident::Pair>& pairs)>;

// polfitn0's: the numerator TQ(1..2K) at the start of the fit vector, on
// the abscissa of its run.
PairsOf polfitn0_pairs(const PairSlots& slots);

struct SplitPairs {
    std::vector<ident::Pair> pairs;
    std::vector<std::optional<double>> a_se, b_se;  // none: not known
};

// The pairs of the fit vector v, with the standard errors of a and b: the
// Jacobian of (a, b) over v by central differences (TC, the last entry, is
// not differenced) carried through the covariance (n x n, without the
// residual factor) times `factor` (the run's CHI2/(M - Nump)). The errors
// are none when the covariance is not n x n, there is no factor, or a vector
// a step away does not split. Throws std::runtime_error when v does not split.
SplitPairs split_pairs(const std::vector<double>& v, const std::vector<double>& covariance,
                       std::optional<double> factor, const PairsOf& pairs_of);

}  // namespace polident
