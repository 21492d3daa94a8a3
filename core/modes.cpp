/*
 * Takes known terms off a curve held in y at the abscissae t, in double or in single precision.
 * Each subtract_modes overload hands walk_modes two small functions, one for each kind of term;
 * walk_modes reads the list and calls them, and they change y in place through the subtract_term
 * functions. An entry is applied as soon as it has been read, so a stop at a bad entry leaves y
 * with the active terms before it already taken off.
 */
#include "modes.h"

#include <cmath>
#include <cstdlib>

#include "errors.h"
#include "single.h"

namespace pf {

// At t = rho, e is 1 and q is 0.5, so y loses half of a; far below rho it loses nearly all of a,
// far above it almost nothing.
double subtract_term1(double y, double t, const ModeTerm& m) {
    double e = std::exp(t - m.rho);
    double q = 1 / (e + 1);
    return y - m.a * q;
}

double subtract_term2(double y, double t, const ModeTerm& m) {
    double c = std::cosh(t - m.rho);
    double D = (c + m.xi) * 2;
    // With xi = 1 at t = rho, c is 1 and D is 4, so p and g are both 0.25.
    double p = 1 / D;
    double g = std::exp(-(t - m.rho)) / D;
    return (y - m.a * p) - m.b * g;
}

float subtract_term1(float y, float t, float rho, float a) {
    // The difference stays in double precision; rounding it as well could change the last digits
    // of e.
    double u = double(t) - double(rho);
    float e = to_single(std::exp(u));
    float q = to_single(1 / (double(e) + 1));
    return to_single(double(y) - double(a) * double(q));
}

float subtract_term2(float y, float t, float rho, float xi, float a, float b) {
    double u = double(t) - double(rho);
    float c = to_single(std::cosh(u));
    float D = to_single((double(c) + double(xi)) * 2);
    float p = to_single(1 / double(D));
    float ex = to_single(std::exp(-u));
    float g = to_single(double(ex) / double(D));
    // The new ordinate of the whole term is rounded once.
    return to_single((double(y) - double(a) * double(p)) - double(b) * double(g));
}

std::string multiplicity_stop(const std::string& file, int entry, int mult) {
    return file + ", entry " + std::to_string(entry) + ": multiplicity " + std::to_string(mult) + " is not 1 or 2";
}

namespace {

// One pass over the list; each value is a read statement of its own.
template <class Real, class Apply1, class Apply2>
void walk_modes(ListReader& modes, Output& out, Apply1 apply1, Apply2 apply2) {
    int count = 0;
    modes.values(count);
    // A count of zero or less reads no entry and leaves y as it was.
    for (int k = 1; k <= count; ++k) {
        int mult = 0;
        modes.values(mult);
        Real rho = 0, xi = 0, a = 0, b = 0;
        if (mult == 1 || mult == -1) {
            modes.values(rho);
            modes.values(a);
            // The sign is looked at only after the values are read: an inactive entry must be
            // consumed in full, or its values would be taken for the next multiplicity.
            if (mult > 0) apply1(rho, a);
        } else if (mult == 2 || mult == -2) {
            modes.values(rho);
            modes.values(xi);
            modes.values(a);
            modes.values(b);
            if (mult > 0) apply2(rho, xi, a, b);
        } else {
            out.list({Item(" ERROR; POLE MULTIPLICITY .NE. 1 OR 2 : "), Item(mult)});
            throw RunStop{multiplicity_stop(modes.name(), k, mult)};
        }
    }
}

}  // namespace

void subtract_modes(ListReader& modes, int n, const double* t, double* y, Output& out) {
    walk_modes<double>(
        modes, out,
        [&](double rho, double a) {
            ModeTerm m{1, rho, 0.0, a, 0.0};
            for (int i = 0; i < n; ++i) y[i] = subtract_term1(y[i], t[i], m);
        },
        [&](double rho, double xi, double a, double b) {
            ModeTerm m{2, rho, xi, a, b};
            for (int i = 0; i < n; ++i) y[i] = subtract_term2(y[i], t[i], m);
        });
}

void subtract_modes(ListReader& modes, int n, const float* t, float* y, Output& out) {
    walk_modes<float>(
        modes, out,
        [&](float rho, float a) {
            for (int i = 0; i < n; ++i) y[i] = subtract_term1(y[i], t[i], rho, a);
        },
        [&](float rho, float xi, float a, float b) {
            for (int i = 0; i < n; ++i) y[i] = subtract_term2(y[i], t[i], rho, xi, a, b);
        });
}

}  // namespace pf
