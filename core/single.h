// Rounding to single precision, for the values the programs store or write
// as single-precision reals.
#pragma once

#include <limits>

namespace pf {

// The nearest single-precision value. Values beyond the single-precision
// range (a diverged fit) become infinities, as the hardware conversion gives
// them, instead of an undefined conversion.
inline float to_single(double x) {
    constexpr double kOverflow = 0x1p128 - 0x1p103;  // rounds to infinity from here on
    constexpr double kMax = std::numeric_limits<float>::max();
    if (x >= kOverflow) return std::numeric_limits<float>::infinity();
    if (x <= -kOverflow) return -std::numeric_limits<float>::infinity();
    if (x > kMax) return std::numeric_limits<float>::max();
    if (x < -kMax) return -std::numeric_limits<float>::max();
    return static_cast<float>(x);
}

}  // namespace pf
