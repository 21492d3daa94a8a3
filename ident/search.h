// The in-process search: from a fit, the best fit with one mode (a pair or
// a real pole) or one out-of-band term more.
#pragma once

#include "model.h"

namespace ident {

enum class Addition { Pair, Pole, Lower, Upper, Drift };

// The words of an addition ("a pair", ...).
const char* addition_words(Addition a);

// The best fit of the base's model with one addition, from the sample
// alone. The starts of a mode added: the base with the mode placed in turn
// along the curve (a pole also half a decade beyond it); for a pair, also
// the base with one of its pairs split in two, and all the pairs spread
// evenly in log w. They are ranked by what their linear solution alone
// reaches, and the most promising are polished briefly (dampings kept below
// 1); a pair of the best fit that collapsed is moved where the linear fit
// wants it most. The search ends at the first fit at the noise level (CHI2
// at most 1.25 times noise_variance times the degrees of freedom) whose
// residuals show no structure; when the base is already at the noise
// level, at the first fit at the noise level, giving the lowest CHI2 found
// (the count's test only asks how far CHI2 falls). An out-of-band term is
// taken in and the model polished. base may be empty (the constant alone).
// With `inside`, the mode added stays within the points (a count given).
Fit extend(const Sample& sample, const Fit& base, Addition what, double noise_variance, bool inside = false);

// The fit polished with the dampings free: to a relative change of CHI2
// below 1e-10 (enough to compare models: their BIC differs by 10), or to
// the end (1e-15, the nine digits of the classic programs' optimum).
// With `inside`, the modes within the points stay there.
Fit finish(const Sample& sample, const Fit& fit, bool to_the_end = true, bool inside = false);

// The constant alone (and the base's terms): the start of every search.
Fit constant_only(const Sample& sample);

// A pair with a damping of 1 or more is two real poles, exactly: the same
// curve, the same number of parameters. The fit with each such pair written
// as its two poles (their positions at the roots of u^2 + 2 xi u + 1).
Fit overdamped_as_poles(const Fit& fit, const Sample& sample);

}  // namespace ident
