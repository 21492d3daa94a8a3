#include "count.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "digits.h"
#include "noise.h"
#include "rules.h"
#include "search.h"

namespace ident {
namespace {

Trial judge_trial(const Fit& f, const Points& p, double estimate, double unit) {
    Trial t;
    t.fit = f;
    t.r.resize(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
        double model = f.c;
        for (const auto& pr : f.pairs) model += pair_term(pr, p.w[i]);
        t.r[i] = p.ystrip[i] - model;
    }
    t.floor = noise_floor(f, p.w, p.y, unit);
    t.noise = std::max(estimate, t.floor);
    std::vector<std::size_t> far;
    for (std::size_t i = 0; i < p.size(); ++i)
        if (!(std::fabs(t.r[i]) <= kOutlierSigmas * t.noise)) far.push_back(i);
    const std::size_t cap = std::max(kMinOutliers, p.size() / kPointsPerOutlier);
    if (far.size() <= cap)
        t.outliers = far;
    else
        t.far_points = true;
    return t;
}

// CHI2 of a trial over the points that are outliers of neither a nor b,
// and their number.
std::pair<double, std::size_t> common_chi2(const Trial& t, const Trial& a, const Trial& b) {
    double chi2 = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < t.r.size(); ++i) {
        if (std::binary_search(a.outliers.begin(), a.outliers.end(), i) ||
            std::binary_search(b.outliers.begin(), b.outliers.end(), i))
            continue;
        chi2 += t.r[i] * t.r[i];
        ++n;
    }
    return {chi2, n};
}

// The BIC of trial t, M ln(CHI2/M) + Nump ln M, over the points that are
// outliers of neither a nor b, CHI2/M taken at least at the square of
// the larger noise floor (two fits at the precision of the data are equal).
double bic_over(const Trial& t, const Trial& a, const Trial& b) {
    const auto [chi2, n] = common_chi2(t, a, b);
    const double m = static_cast<double>(n);
    const double floor = std::max(a.floor, b.floor);
    const double params = static_cast<double>(4 * t.fit.pairs.size() + 1);
    return m * std::log(std::max({chi2 / m, floor * floor, 1e-300})) + params * std::log(m);
}

// The reduced CHI2 of a trial without its outliers.
double trimmed_reduced_chi2(const Trial& t) {
    const auto [chi2, n] = common_chi2(t, t, t);
    const double dof = static_cast<double>(n) - static_cast<double>(4 * t.fit.pairs.size() + 1);
    return dof > 0 ? chi2 / dof : INFINITY;
}

}  // namespace

int largest_count(std::size_t m) {
    const int fit = static_cast<int>((m - 2) / 4);
    return std::max(1, std::min({kMaxPairs, static_cast<int>((m - 2) / 8), fit}));
}

Trial choose_count(const Points& p, const Options& set, double estimate, double unit, Identification& id,
                   std::string& count_doubt) {
    const double m = static_cast<double>(p.size());
    std::vector<Trial> trials;  // trials[k - 1]: the best with k pairs
    auto trial = [&](int k) {
        // Each count's fit polished with the dampings free, so that the
        // counts are compared at their optima.
        const Fit* fewer = trials.empty() ? nullptr : &trials.back().fit;
        const double seed_noise = trials.empty() ? estimate : trials.back().noise;
        const Fit f = finish(p.w, p.ystrip, find_pairs(p.w, p.ystrip, k, fewer, seed_noise * seed_noise), false);
        trials.push_back(judge_trial(f, p, estimate, unit));
        Trial& t = trials.back();
        CountTrial ct;
        ct.pairs = k;
        ct.chi2 = f.chi2;
        const double dof = m - (4 * k + 1);
        ct.reduced_chi2 = dof > 0 ? f.chi2 / dof : INFINITY;
        ct.bic = bic_over(t, t, t);
        for (const auto& pr : f.pairs) {
            ct.positions.push_back(std::exp((pr.lw / kC10 + p.c) * kLn10));
            ct.dampings.push_back(pr.xi);
        }
        id.trials.push_back(ct);
        return t;
    };
    if (set.pairs > 0) {
        // The counts below the given one seed its starts.
        for (int k = 1; k < set.pairs; ++k) trial(k);
        id.trials.clear();
        const Trial t = trial(set.pairs);
        id.pairs_chosen_by = "given";
        id.count_reason = std::to_string(set.pairs) + " pair(s) given with --pairs";
        return t;
    }
    const int kmax = largest_count(p.size());
    int chosen = 0;
    for (int k = 1; k <= kmax; ++k) {
        const Trial& t = trial(k);
        if (chosen == 0 && trimmed_reduced_chi2(t) <= kNoiseFactor * t.noise * t.noise) chosen = k;
        if (chosen != 0 && k >= chosen + 1) {
            // One more pair is kept only when it lowers the BIC clearly.
            const Trial& c = trials[chosen - 1];
            if (bic_over(c, c, t) - bic_over(t, c, t) >= kBicMargin) {
                chosen = k;
            } else {
                break;
            }
        }
    }
    if (chosen != 0) {
        id.pairs_chosen_by = "noise level";
        const Trial& t = trials[chosen - 1];
        id.count_reason = std::to_string(chosen) + " pair(s): the smallest count whose residual RMS (" +
                          fmt(std::sqrt(trimmed_reduced_chi2(t))) + ") reaches the noise estimated from the curve (" +
                          fmt(t.noise) + ", allowed " + fmt(std::sqrt(kNoiseFactor)) + " times it)";
        if (chosen < static_cast<int>(trials.size())) {
            const Trial& n = trials[chosen];
            const double gain = bic_over(t, t, n) - bic_over(n, t, n);
            id.count_reason += "; with " + std::to_string(chosen + 1) + " pairs the BIC changes by " + fmt(-gain, 3) +
                               " (one more pair is kept when it lowers the BIC by " + fmt(kBicMargin, 3) + " or more)";
            // One more pair fits better, though not clearly: the count is uncertain.
            if (gain > 0)
                count_doubt = "the count is uncertain: " + std::to_string(chosen + 1) +
                              " pairs fit the curve better than " + std::to_string(chosen) + " (BIC lower by " +
                              fmt(gain, 3) + "), though not clearly";
        }
        return trials[chosen - 1];
    }
    chosen = 1;
    for (int k = 2; k <= static_cast<int>(trials.size()); ++k) {
        const Trial& best = trials[chosen - 1];
        const Trial& t = trials[k - 1];
        if (bic_over(t, best, t) < bic_over(best, best, t)) chosen = k;
    }
    id.pairs_chosen_by = "BIC";
    id.count_reason = std::to_string(chosen) + " pair(s): no count up to " + std::to_string(kmax) +
                      " reaches the noise estimated from the curve (" + fmt(trials[chosen - 1].noise) +
                      "); the count of least BIC";
    return trials[chosen - 1];
}

}  // namespace ident
