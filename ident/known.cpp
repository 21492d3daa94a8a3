/*
 * Evaluates one known mode; the sign of mult is ignored, so callers must skip inactive modes.
 */
#include "known.h"

#include <cmath>
#include <cstdlib>

namespace ident {

double known_term(const KnownMode& m, double s) {
    const double u = s / std::exp(m.rho);
    if (std::abs(m.mult) == 1) return m.a / (u + 1);
    return (m.a * u + m.b) / (u * u + 2 * m.xi * u + 1);
}

}  // namespace ident
