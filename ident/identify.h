// The identification of a curve's pairs from the curve alone, in stages:
// prepare the points (points.h), choose the count (count.h), fit it,
// assemble the answer, judge it. identify() runs them all and gives the
// in-process answer, with the fit's own covariance; a caller that refines
// the fit itself (the command's classic steps) runs them one by one and
// gives assemble() its own values.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "count.h"
#include "identification.h"
#include "known.h"
#include "model.h"
#include "options.h"
#include "points.h"

namespace ident {

// What the stages pass on.
struct Problem {
    Points all;                                // the window's points
    Points fitted;                             // those fitted: the outliers of the chosen count left out
    std::vector<KnownMode> known, known_step;  // the known modes, in s and on the steps' scale
    double estimate = 0;                       // the noise estimated from the curve
    double unit = 0;                           // the decimal unit of its values
    Trial chosen;                              // the model chosen and its in-process fit
    std::string count_doubt;                   // a sign that one more pair fits better
    bool counts_given = false;                 // the modes within the points stay there
};

// Prepares the points and chooses the count (the outliers named in the
// reasons). Throws InputError.
Problem prepare_and_choose(const Data& curve, const Options& options, const std::vector<KnownMode>& known,
                           Identification& id);

// The chosen count's fit polished to the end (the nine digits of the
// classic programs' optimum); none when no finite fit exists (id says why).
std::optional<Fit> fit_count(const Problem& problem, Identification& id);

// The answer's values on the steps' scale and their standard errors.
struct Values {
    Fit fit;
    std::vector<std::optional<double>> rho_se, xi_se, a_se, b_se;  // of each pair (rho of s / 10^c)
    std::vector<std::optional<double>> pole_rho_se, pole_a_se;     // of each real pole
    std::optional<double> c_se, l_se, u_se, d_se;                  // of the constant and the terms
};

// The in-process values: the fit and its covariance from the Jacobian at
// the optimum; a fit that did not converge is a reason.
Values in_process_values(const Problem& problem, const Fit& fit, Identification& id);

// The answer in the abscissa's own unit: pairs, constant, CHI2, the model
// at the fitted points, the noise and its floor.
void assemble(const Problem& problem, const Values& values, Identification& id);

// The verdict, by the same rules whichever road gave the values.
void judge(const Problem& problem, Identification& id);

// Every stage: the in-process answer. Throws InputError.
Identification identify(const Data& curve, const Options& options = {}, const std::vector<KnownMode>& known = {});
Identification identify(std::span<const double> s, std::span<const double> y, std::span<const double> sigma,
                        const Options& options = {}, const std::vector<KnownMode>& known = {});

}  // namespace ident
