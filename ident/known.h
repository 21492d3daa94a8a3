// A mode known beforehand (the suite's mode list, in the abscissa's own
// unit: rho = ln s), subtracted from the curve before the fit.
#pragma once

namespace ident {

struct KnownMode {
    int mult = 0;  // signed multiplicity, 1 or 2 in absolute value; negative: inactive
    double rho = 0, xi = 0, a = 0, b = 0;
};

// The mode's term at s: a / (u + 1) for a real pole, (a u + b) / (u^2 + 2 xi u + 1)
// for a pair, u = s / e^rho.
double known_term(const KnownMode& m, double s);

}  // namespace ident
