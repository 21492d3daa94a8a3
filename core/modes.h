// Mode terms and the mode list "modes.id".
//
// The list is K, then K entries: mult; for |mult| = 1 rho, a; for |mult| = 2
// rho, xi, a, b; each value in a read statement of its own. Active entries
// (mult > 0) are subtracted from every point of the curve in file order;
// inactive ones (mult < 0) are read and skipped. Any other multiplicity
// prints " ERROR; POLE MULTIPLICITY .NE. 1 OR 2 : " and the value on the
// program's standard output and ends the run (RunStop, status 1).
#pragma once

#include <string>

#include "listread.h"
#include "output.h"

namespace pf {

struct ModeTerm {
    int mult = 0;      // signed multiplicity: 1 or 2, negative when inactive
    double rho = 0.0;  // position on the log-abscissa
    double xi = 0.0;   // damping (multiplicity 2)
    double a = 0.0;    // sigmoid (mult 1) or bump (mult 2) amplitude
    double b = 0.0;    // sigmoid amplitude of a pair (multiplicity 2)
};

// y - T1(t) with e = exp(t - rho), q = 1/(e + 1), y - a*q.
double subtract_term1(double y, double t, const ModeTerm& m);
// y - T2(t) with c = cosh(t - rho), D = (c + xi)*2, p = 1/D,
// g = exp(-(t - rho))/D, (y - a*p) - b*g.
double subtract_term2(double y, double t, const ModeTerm& m);

// Single-precision forms (polstrip): t - rho and the functions in double
// precision, every named intermediate and each new ordinate rounded to
// single precision when formed.
float subtract_term1(float y, float t, float rho, float a);
float subtract_term2(float y, float t, float rho, float xi, float a, float b);

// The standard-error line of that stop: "modes.id, entry 2: multiplicity 0
// is not 1 or 2".
std::string multiplicity_stop(const std::string& file, int entry, int mult);

// Reads the whole mode list and subtracts its active modes from y[0..n-1]
// (log-abscissae t[0..n-1]).
void subtract_modes(ListReader& modes, int n, const double* t, double* y, Output& out);
void subtract_modes(ListReader& modes, int n, const float* t, float* y, Output& out);

}  // namespace pf
