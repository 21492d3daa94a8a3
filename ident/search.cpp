#include "search.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "separable.h"

namespace ident {

Fit find_pairs(std::span<const double> w, std::span<const double> y, int k, const Fit* fewer, double noise_variance) {
    // The most starts polished, the most promising first.
    constexpr int kMaxPolished = 6;
    // Rounds of moving a pair that serves nothing in the best fit.
    constexpr int kRelocations = 3;
    constexpr int kPlaces = 24;  // places along the curve for a pair added or moved
    const double lo = std::log(w.front()), hi = std::log(w.back());
    const double m = static_cast<double>(w.size());
    // At the noise level: CHI2 at most 1.25 times the noise variance times
    // the degrees of freedom (the estimate from the curve is within about
    // 10 % of the noise; 95 % of the right fits of the generated curves
    // qualify).
    auto at_noise = [&](double chi2, int pairs) { return chi2 <= 1.25 * noise_variance * (m - (4 * pairs + 1)); };
    // The best of the fits whose pairs are all pairs of complex poles
    // (0 < xi < 1), and the best of the others.
    Fit best, other;
    best.chi2 = other.chi2 = INFINITY;
    bool done = false;
    // One pair more than a fit already at the noise level: the pair added
    // may be anything (the count's test only asks how far CHI2 falls), so
    // the search ends at the first fit at the noise level and gives the
    // lowest CHI2 found.
    const bool from_fewer = fewer && fewer->ok && static_cast<int>(fewer->pairs.size()) == k - 1;
    const bool extra = from_fewer && at_noise(fewer->chi2, k - 1);
    // Each start is polished briefly; the search ends at the first fit at
    // the noise level without structure in its residuals.
    auto consider = [&](const std::vector<Pair>& start) {
        Fit f = fit_separable(
            w, y, start, {.max_iterations = 40, .tolerance = 1e-9, .xi_max = 1.0, .solver = Solver::NormalEquations});
        if (!f.ok) return;
        const bool regular =
            std::all_of(f.pairs.begin(), f.pairs.end(), [](const Pair& p) { return p.xi > 1e-3 && p.xi < 1; });
        Fit& slot = regular ? best : other;
        if (f.chi2 < slot.chi2) slot = f;
        if ((regular || extra) && at_noise(f.chi2, k)) {
            std::vector<double> r(w.size());
            residuals(f, w, y, r.data());
            if (runs_z(r) > -2) done = true;
        }
    };
    std::vector<std::vector<Pair>> starts;
    // Pairs spread evenly in log w.
    for (double shift : {0.5, 0.25, 0.75}) {
        if (k == 1) break;  // one pair: the places along the curve below
        std::vector<Pair> start;
        for (int j = 0; j < k; ++j) start.push_back({lo + (hi - lo) * (j + shift) / k, 0.3, 0, 0});
        starts.push_back(start);
    }
    // The best fit with one pair fewer with one of its pairs split in two,
    // half a decade apart ...
    for (std::size_t j = 0; from_fewer && j + 1 < static_cast<std::size_t>(k); ++j) {
        auto start = fewer->pairs;
        const Pair p = start[j];
        start[j].lw = p.lw - 0.25 * 2.302585092994046;
        start.push_back({p.lw + 0.25 * 2.302585092994046, p.xi, 0, 0});
        starts.push_back(start);
    }
    // ... or with one pair added in turn along the curve (one pair: placed
    // in turn along the curve).
    for (double xi : {0.3, 0.1})
        for (int q = 0; (from_fewer || k == 1) && q < kPlaces; ++q) {
            auto start = k == 1 ? std::vector<Pair>{} : fewer->pairs;
            start.push_back({lo + (hi - lo) * (q + 0.5) / kPlaces, xi, 0, 0});
            starts.push_back(start);
        }
    // The starts in the order of what their amplitudes alone reach: the
    // missing pair's place shows in the linear fit already.
    for (auto& start : starts)
        for (auto& p : start) p.xi = std::clamp(p.xi, 0.05, 0.95);
    const auto promised = separable_chi2(w, y, starts);
    std::vector<std::pair<double, std::size_t>> order;
    for (std::size_t i = 0; i < starts.size(); ++i) order.emplace_back(promised[i], i);
    std::stable_sort(order.begin(), order.end());
    int polished = 0;
    for (const auto& [chi2, i] : order) {
        if (done || polished == kMaxPolished) break;
        consider(starts[i]);
        ++polished;
    }
    // A pair of the best fit that serves nothing there (collapsed, or the
    // best fit holds none in its search bounds) is moved: taken out and
    // placed anew where the linear fit wants it most.
    for (int round = 0; round < kRelocations && !done && !extra && k >= 2; ++round) {
        const Fit base = best.ok ? best : other;
        if (!base.ok) break;
        std::size_t worst = base.pairs.size();
        for (std::size_t j = 0; j < base.pairs.size(); ++j)
            if (base.pairs[j].xi < 0.01 || base.pairs[j].xi >= 0.999) worst = j;
        if (worst == base.pairs.size()) break;
        std::vector<std::pair<double, std::vector<Pair>>> moved;
        for (double xi : {0.3, 0.1})
            for (int q = 0; q < kPlaces; ++q) {
                auto start = base.pairs;
                start[worst] = {lo + (hi - lo) * (q + 0.5) / kPlaces, xi, 0, 0};
                for (auto& p : start) p.xi = std::clamp(p.xi, 0.05, 0.95);
                moved.emplace_back(separable_chi2(w, y, start), start);
            }
        std::stable_sort(moved.begin(), moved.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        const double before = base.chi2;
        for (int t = 0; t < 2 && !done; ++t) consider(moved[static_cast<std::size_t>(t)].second);
        if (!((best.ok ? best : other).chi2 < before)) break;
    }
    if (!best.ok || (extra && other.ok && other.chi2 < best.chi2)) best = other;
    return best;
}

Fit finish(std::span<const double> w, std::span<const double> y, const Fit& fit, bool to_the_end) {
    // To the end: the nine digits of the classic programs' optimum.
    if (!fit.ok) return fit;
    return fit_separable(w, y, fit.pairs,
                         {.max_iterations = 300,
                          .tolerance = to_the_end ? 1e-15 : 1e-10,
                          .solver = to_the_end ? Solver::Householder : Solver::NormalEquations});
}

}  // namespace ident
