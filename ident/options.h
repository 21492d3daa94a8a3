// What the caller may fix of an identification.
#pragma once

#include <optional>

namespace ident {

struct Options {
    int pairs = 0;                 // the number of pairs; 0: chosen from the curve
    std::optional<double> lo, hi;  // only the points with lo <= s <= hi are fitted
};

}  // namespace ident
