// The second stage: the number of pairs, from the curve or as given, and
// the in-process fit of each count tried.
#pragma once

#include <string>
#include <vector>

#include "identification.h"
#include "model.h"
#include "options.h"
#include "points.h"

namespace ident {

// One count tried: its fit with the residuals, the noise used to judge it
// and the points further from it than kOutlierSigmas noise deviations.
struct Trial {
    Fit fit;
    std::vector<double> r;
    double floor = 0, noise = 0;
    std::vector<std::size_t> outliers;  // sorted; empty when too many points are that far
    bool far_points = false;            // many points that far: a misfit
};

// The count and its in-process fit: the count given, or the smallest count
// whose residual (outliers aside) reaches the noise, one more pair kept
// only when it lowers the BIC clearly. Each count's fit is judged against
// the noise `estimate` (at least its noise floor, from the values' decimal
// `unit`). The trials go into id.trials, the choice into id.pairs_chosen_by
// and id.count_reason; a sign that one more pair fits better, though not
// clearly, into count_doubt.
Trial choose_count(const Points& p, const Options& options, double estimate, double unit, Identification& id,
                   std::string& count_doubt);

// The largest count the points allow: 4N + 1 parameters need at least
// 4N + 2 points; without a count given, about eight points a pair.
int largest_count(std::size_t m);

}  // namespace ident
