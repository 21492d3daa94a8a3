// The input an identification refuses.
#pragma once

#include <stdexcept>

namespace ident {

// Input that cannot be identified as given (too few points, a window of too
// few, values that are not numbers, a known mode that cannot be computed at
// the points, more pairs than the points allow). The message says what is
// wrong and what to do; the command prints it (status 1), Python raises
// ValueError with it.
struct InputError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

}  // namespace ident
