// Constants and capacities shared by the programs, each named once.
#pragma once

namespace pf {

// ln 10 rounded to single precision (2.30258512 in nine digits), widened:
// base-10 logarithms to natural ones and back.
inline constexpr double kC10 = static_cast<double>(static_cast<float>(2.302585092994045684));
static_assert(kC10 == 2.3025851249694824);

// The single-precision 0.9 (0.8999999761581421 widened) of the damping
// bounds: a positive damping falls to no less than a tenth of its value in
// one step.
inline constexpr double kNineTenthsSingle = static_cast<double>(0.9f);

// The most parameters a settings file may name ("N SHOULD BE AT MOST ").
inline constexpr int kMaxFitted = 99;

// Capacities of the curve-fitting programs.
inline constexpr int kMaxPoints = 400;     // points of a curve
inline constexpr int kMaxFitVector = 101;  // entries of a fit vector
inline constexpr int kMaxDesign = 40400;   // elements of a design matrix: 400 points x 101

}  // namespace pf
