// What the caller may fix of an identification.
#pragma once

#include <optional>

namespace ident {

// How the points are weighted: by the standard-deviation column when the
// curve has one (each point by 1/sigma); not at all; or by 1/|y| (sigma
// taken proportional to |y|, at least 1e-4 of the largest |y|).
enum class Weights { Column, None, Relative };

struct Options {
    int pairs = 0;                 // the number of pairs; 0: chosen from the curve
    int poles = -1;                // the number of real poles; -1: chosen from the curve
    std::optional<double> lo, hi;  // only the points with lo <= s <= hi are fitted
    Weights weights = Weights::Column;
    // The threads an identification may use: the models it compares at each
    // step are fitted side by side (the answer is the same for any count).
    int threads = 1;
};

}  // namespace ident
