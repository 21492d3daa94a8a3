// The first stage of an identification: the points to fit. The curve's
// window, thinned to polfitn0's capacity, on the scaled abscissa
// w = s / 10^c of the classic steps, the known modes subtracted.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "identification.h"
#include "known.h"
#include "model.h"
#include "options.h"

namespace ident {

// A curve sorted by s: points (s, y), an optional standard deviation of
// each, and what its reader knows: each point's line in its file (for
// messages), its name and layout, notes on how it was read.
struct Data {
    std::vector<double> s, y, sigma;
    std::vector<std::size_t> line;
    std::string name, layout = "arrays";
    std::vector<std::string> notes;
};

// Checks the curve and sorts it by s (stable: equal abscissae keep their
// order; the notes say when it was not in order). Throws InputError for
// arrays of different lengths, fewer than 8 points, values that are not
// finite numbers, an abscissa or a standard deviation that is not
// positive, or points all of one abscissa.
Data checked(std::span<const double> s, std::span<const double> y, std::span<const double> sigma,
             std::vector<std::string>& notes);

struct Points {
    std::vector<double> s, y;
    std::vector<std::size_t> index;  // of each point in the sorted curve
    double c = 0;                    // the steps' abscissa is s / 10^c
    std::vector<double> x10, w, lw;  // log10(s) - c; w = exp(x10 C10); ln w
    std::vector<double> ystrip;      // y less the known modes
    std::vector<double> sigma, wt;   // the standard deviation of each point and its weight 1/sigma (empty: none)

    std::size_t size() const { return s.size(); }
    // What a fit sees: the scaled abscissae, y less the known modes, the weights.
    Sample sample() const { return {w, ystrip, wt}; }
    // The points but those listed (sorted indices into these points).
    Points without(const std::vector<std::size_t>& drop) const;
};

// The window, the thinning and the scaled abscissae; the known modes
// checked against the points and subtracted. Throws InputError for a
// window of too few points or a mode whose terms cannot be computed there.
Points prepare(const Data& curve, const std::vector<KnownMode>& known, const Options& options, Identification& id);

// The known modes on the steps' scale (rho of s / 10^c).
std::vector<KnownMode> on_steps_scale(const std::vector<KnownMode>& known, double c);

}  // namespace ident
