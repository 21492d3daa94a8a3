// The noise of a curve estimated from the curve alone, and the precision
// of its values.
#pragma once

#include <span>

#include "model.h"

namespace ident {

// Noise standard deviation estimated from the curve alone, on points of
// increasing abscissa x (any spacing; equal abscissae allowed). Each four
// successive distinct abscissae give the third divided difference of y,
// which removes a quadratic, scaled to the variance of one point; equal
// abscissae give the differences of their ordinates. The scale of these is
// robust: the median of their sizes, then their RMS without those beyond
// 3.5 times it (a few outliers or a sharp resonance barely count). With the
// points' standard deviations sigma, the differences are scaled by them:
// the estimate is then the factor of sigma (1 when sigma is the noise).
double noise_of_curve(std::span<const double> x, std::span<const double> y, std::span<const double> sigma = {});

// The precision of the values as given: the median unit of the last of
// their shortest decimal digits (1.25 and 3.5e-3 give 0.01 and 1e-4). The
// rounding to those digits is a noise of this unit over sqrt(12).
double decimal_unit(std::span<const double> y);

// The RMS change of the model over the points when the pairs are written
// in nine digits as the joint step reads them (positions, dampings, the
// numerator TQ; the constant is its own): the precision of the suite's
// results files.
double nine_digit_rms(const Fit& f, std::span<const double> w);

// The noise floor of a fit: what the digits of the data y (a rounding of
// unit/sqrt(12)), the nine digits of the results files and the arithmetic
// leave of an exact curve; weighted, in the weights' units (RMS).
double noise_floor(const Fit& f, const Sample& sample, std::span<const double> y, double unit);

}  // namespace ident
