// The second stage: the model, its counts of pairs and real poles and its
// out-of-band terms, from the curve or as given, and the in-process fit of
// each model tried.
#pragma once

#include <string>
#include <vector>

#include "identification.h"
#include "model.h"
#include "options.h"
#include "points.h"

namespace ident {

// One model tried: its fit with the (weighted) residuals, the noise used to
// judge it and the points further from it than kOutlierSigmas noise
// deviations.
struct Trial {
    Fit fit;
    std::vector<double> r;
    double floor = 0, noise = 0;        // in the weights' units
    std::vector<std::size_t> outliers;  // sorted; empty when too many points are that far
    bool far_points = false;            // many points that far: a misfit
};

// The model and its in-process fit, by steps from the constant alone: each
// step adds the pair, real pole or out-of-band term that lowers the BIC
// most, until the residual (outliers aside) reaches the noise; then one more
// is kept only while it lowers the BIC clearly. Counts given are met first,
// and then only clear evidence adds what is not given. A pair whose damping
// reaches 1 is taken as its two real poles (the same curve), unless the
// poles' count is given and met. Each fit is judged against the noise
// `estimate` (at least its noise floor, from the values' decimal `unit`).
// The models tried go into id.trials, the choice into id.pairs_chosen_by
// and id.count_reason; a sign that one more fits better, though not
// clearly, into count_doubt.
Trial choose_model(const Points& p, const Options& options, double estimate, double unit, Identification& id,
                   std::string& count_doubt);

// The largest count of modes the points allow: 4N + 1 parameters need at
// least 4N + 2 points; without a count given, about eight points a pair.
int largest_count(std::size_t m);

}  // namespace ident
