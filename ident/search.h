// The in-process search: the best fit with k pairs from the curve alone.
#pragma once

#include <span>

#include "model.h"

namespace ident {

// The best fit with k pairs from the curve alone. The starts: one pair
// placed in turn along the curve; for more pairs, pairs spread evenly in
// log w and (given the best fit with k - 1 pairs) that fit with one of its
// pairs split in two or with one pair placed in turn along the curve. They
// are ranked by what their linear solution alone reaches, and the most
// promising are polished briefly (dampings kept below 1); a pair of the
// best fit that collapsed is moved where the linear fit wants it most. The
// search ends at the first fit at the noise level (CHI2 at most 1.25 times
// noise_variance times the degrees of freedom) whose residuals show no
// structure; with one pair more than a fit already at the noise level, at
// the first fit at the noise level, giving the lowest CHI2 found.
Fit find_pairs(std::span<const double> w, std::span<const double> y, int k, const Fit* fewer = nullptr,
               double noise_variance = 0);

// The fit polished with the dampings free: to a relative change of CHI2
// below 1e-10 (enough to compare pair counts: their BIC differs by 10), or
// to the end (1e-15, the nine digits of the classic programs' optimum).
Fit finish(std::span<const double> w, std::span<const double> y, const Fit& fit, bool to_the_end = true);

}  // namespace ident
