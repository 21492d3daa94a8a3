// The numbers of the identification's rules, each named once.
#pragma once

#include <cstddef>
#include <numbers>

#include "constants.h"

namespace ident {

inline constexpr double kLn10 = std::numbers::ln10;
// pf::kC10, ln 10 rounded to single precision: the classic programs turn
// log10 s into their log-abscissa t with it, so the fit works on that scale
// and its optimum is theirs.
using pf::kC10;

inline constexpr double kNoiseFactor = 1.5;  // reduced CHI2 at most this times the noise variance
inline constexpr double kBicMargin = 10;     // one more pair must lower the BIC by this much
inline constexpr double kRunsLimit = -4;     // residual sign runs, in standard deviations
inline constexpr double kMaxRelPosition = 0.05, kMaxRelDamping = 0.3;  // determined pairs
inline constexpr double kCollapsed = 1e-3;                             // a damping at or below this: the pair collapsed
inline constexpr int kMaxPairs = 10;                                   // the most pairs tried when choosing
inline constexpr int kMaxPoles = 4;                                    // the most real poles tried when choosing
// A point further from a fit than this many noise deviations is an
// outlier, when there are at most max(kMinOutliers, M / kPointsPerOutlier)
// such points (more are a misfit, not outliers).
inline constexpr double kOutlierSigmas = 6;
inline constexpr std::size_t kMinOutliers = 2, kPointsPerOutlier = 50;
// The largest |t - rho| for which a mode's terms can be computed: cosh and
// exp of it stay finite.
inline constexpr double kMaxTermArgument = 700;
// The points a fit holds: polfitn0's capacity, so that its step takes them all.
inline constexpr std::size_t kMaxFitPoints = pf::kMaxPoints;

}  // namespace ident
