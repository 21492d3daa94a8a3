// polfitn: fits IPP pairs of complex poles (at most 10) plus a constant to
// the curve of "id.dat", after subtracting the modes listed in "modes.id".
//
// Model at log-abscissa x: TC + sum over j = 1..2*IPP of TQ(j)*exp((j-1)*x)*D(x),
// D = 1 / product over k of 2*exp(x)*(cosh(x - TRHO(k)) + TXI(k)).
// An amplitude pre-fit (poles held) gives the start amplitudes and TC unless
// they come from an earlier run's "resu.idn"; the full fit then moves every
// listed parameter through chi2min, writing the model curve after each of its
// first nine iterations to "func_1.idn" .. "func_9.idn".
//
// The input stage, the result files and the summary are those of
// both N-pair programs (npair_io.h); polfitn's are the per-pair flags IFRHO
// and IFXI, the window within the first 100 points, and the fit below.
#pragma once

#include "chi2min.h"
#include "fitstate.h"
#include "npair_io.h"

namespace polfitn {

// The fit vector carries the normalised amplitudes TQP.
inline constexpr pf::NPairStage kStage{"polfitn", pf::PairFlags::RhoXi, pf::kMaxWindowEnd, "TQP"};

// The fit of polfitn over the records of the fit state: the constant
// estimate (IFLAG = 2) or the amplitude pre-fit, the initial parameters,
// then the full fit, whose curve files it closes before the result files.
// Returns what the full fit's iterations saw.
pf::GnRun fit(pf::FitState& s, pf::Chi2minWork& w, const pf::NPairSettings& set, pf::Output& out);

// What the result files and the summary are written from, after the fit;
// the covariance rows are those chi2min left in w.
pf::NPairResults results(const pf::FitState& s, const pf::Chi2minWork& w, const pf::NPairSettings& set,
                         const pf::GnRun& run);

}  // namespace polfitn
