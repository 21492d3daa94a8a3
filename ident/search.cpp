#include "search.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "separable.h"

namespace ident {
namespace {

constexpr int kMaxPolished = 6;       // starts polished, the most promising first
constexpr int kMaxPolishedPoles = 3;  // for a pole added
constexpr int kRelocations = 3;       // rounds of moving a pair that serves nothing in the best fit
constexpr int kPlaces = 24;           // places along the curve for a pair added or moved
constexpr int kPolePlaces = 16;       // and for a pole added
constexpr double kDecade = 2.302585092994046;

bool regular(const Fit& f) {
    return std::all_of(f.pairs.begin(), f.pairs.end(), [](const Pair& p) { return p.xi > 1e-3 && p.xi < 1; });
}

}  // namespace

const char* addition_words(Addition a) {
    switch (a) {
    case Addition::Pair: return "a pair";
    case Addition::Pole: return "a real pole";
    case Addition::Lower: return "the lower out-of-band term";
    case Addition::Upper: return "the upper out-of-band term";
    case Addition::Drift: return "the drift term";
    }
    return "";
}

Fit constant_only(const Sample& sample) {
    Fit f;
    return solve_linear(sample, f);
}

Fit extend(const Sample& sample, const Fit& base, Addition what, double noise_variance, bool inside) {
    const auto& w = sample.w;
    const double lo = std::log(w.front()), hi = std::log(w.back());
    const double m = static_cast<double>(w.size());
    Fit model = base;
    if (what == Addition::Lower) model.lower = true;
    if (what == Addition::Upper) model.upper = true;
    if (what == Addition::Drift) model.drift = true;
    if (what == Addition::Lower || what == Addition::Upper || what == Addition::Drift) {
        if (model.modes() == 0) return solve_linear(sample, model);
        return fit_separable(sample, model,
                             {.max_iterations = 40, .tolerance = 1e-9, .solver = Solver::NormalEquations});
    }
    // At the noise level: CHI2 at most 1.25 times the noise variance times
    // the degrees of freedom (the estimate from the curve is within about
    // 10 % of the noise; 95 % of the right fits of the generated curves
    // qualify).
    const double params = static_cast<double>(model.parameters() + (what == Addition::Pair ? 4 : 2));
    auto at_noise = [&](double chi2) { return chi2 <= 1.25 * noise_variance * (m - params); };
    // One mode more than a fit already at the noise level: the mode added
    // may be anything, so the search ends at the first fit at the noise
    // level and gives the lowest CHI2 found.
    const bool extra = base.ok && at_noise(base.chi2);
    // The best of the fits whose pairs are all pairs of complex poles
    // (0 < xi < 1), and the best of the others.
    Fit best, other;
    best.chi2 = other.chi2 = INFINITY;
    bool done = false;
    // Each start is polished briefly; the search ends at the first fit at
    // the noise level without structure in its residuals.
    // Two starts that reach the same regular fit (CHI2 within 1e-6, every
    // mode within 1e-3 in ln w) have found the optimum the others would.
    bool agreed = false;
    auto same = [](const Fit& a, const Fit& b) {
        if (a.pairs.size() != b.pairs.size() || a.poles.size() != b.poles.size()) return false;
        if (!(std::fabs(a.chi2 - b.chi2) <= 1e-6 * b.chi2)) return false;
        for (std::size_t j = 0; j < a.pairs.size(); ++j)
            if (!(std::fabs(a.pairs[j].lw - b.pairs[j].lw) <= 1e-3)) return false;
        for (std::size_t q = 0; q < a.poles.size(); ++q)
            if (!(std::fabs(a.poles[q].lw - b.poles[q].lw) <= 1e-3)) return false;
        return true;
    };
    auto consider = [&](const Fit& start) {
        Fit f = fit_separable(
            sample, start, {.max_iterations = 40, .tolerance = 1e-9, .xi_max = 1.0, .solver = Solver::NormalEquations});
        if (!f.ok) return;
        const bool reg = regular(f);
        Fit& slot = reg ? best : other;
        if (reg && best.ok && same(f, best)) agreed = true;
        if (f.chi2 < slot.chi2) slot = f;
        if ((reg || extra) && at_noise(f.chi2)) {
            std::vector<double> r(w.size());
            residuals(f, sample, r.data());
            if (runs_z(r) > -2) done = true;
        }
    };
    std::vector<Fit> starts;
    if (what == Addition::Pair) {
        const std::size_t k = base.pairs.size() + 1;
        // Pairs spread evenly in log w ...
        for (double shift : {0.5, 0.25, 0.75}) {
            if (k == 1) break;  // one pair: the places along the curve below
            Fit start = model;
            start.pairs.clear();
            for (std::size_t j = 0; j < k; ++j)
                start.pairs.push_back(
                    {lo + (hi - lo) * (static_cast<double>(j) + shift) / static_cast<double>(k), 0.3, 0, 0});
            starts.push_back(start);
        }
        // ... the base with one of its pairs split in two, half a decade
        // apart ...
        for (std::size_t j = 0; j + 1 < k; ++j) {
            Fit start = model;
            const Pair p = start.pairs[j];
            start.pairs[j].lw = p.lw - 0.25 * kDecade;
            start.pairs.push_back({p.lw + 0.25 * kDecade, p.xi, 0, 0});
            starts.push_back(start);
        }
        // ... or with one pair added in turn along the curve, and beyond
        // its ends (a mode outside the points whose tail is in them).
        for (double xi : {0.3, 0.1}) {
            for (int q = 0; q < kPlaces; ++q) {
                Fit start = model;
                start.pairs.push_back({lo + (hi - lo) * (q + 0.5) / kPlaces, xi, 0, 0});
                starts.push_back(start);
            }
            for (double out : {lo - 0.3 * kDecade, lo - 0.6 * kDecade, hi + 0.3 * kDecade, hi + 0.6 * kDecade}) {
                if (inside) break;
                Fit start = model;
                start.pairs.push_back({out, xi, 0, 0});
                starts.push_back(start);
            }
        }
        for (auto& start : starts)
            for (auto& p : start.pairs) p.xi = std::clamp(p.xi, 0.05, 0.95);
    } else {
        // A real pole placed in turn along the curve and half a decade beyond it.
        const double from = inside ? lo : lo - 0.5 * kDecade, to = inside ? hi : hi + 0.5 * kDecade;
        for (int q = 0; q < kPolePlaces; ++q) {
            Fit start = model;
            start.poles.push_back({from + (to - from) * (q + 0.5) / kPolePlaces, 0});
            for (auto& p : start.pairs) p.xi = std::clamp(p.xi, 0.05, 0.95);
            starts.push_back(start);
        }
    }
    // The starts in the order of what their amplitudes alone reach: the
    // missing mode's place shows in the linear fit already.
    const auto promised = separable_chi2(sample, starts);
    std::vector<std::pair<double, std::size_t>> order;
    for (std::size_t i = 0; i < starts.size(); ++i) order.emplace_back(promised[i], i);
    std::stable_sort(order.begin(), order.end());
    // A pole has one parameter to find: fewer starts reach its optimum.
    // Many pairs already at their places leave one to find: fewer starts.
    const bool many = model.pairs.size() >= 4;
    const int most = what == Addition::Pole ? (many ? 2 : kMaxPolishedPoles) : (many ? 3 : kMaxPolished);
    int polished = 0;
    for (const auto& [chi2, i] : order) {
        if (done || agreed || polished == most) break;
        consider(starts[i]);
        ++polished;
    }
    // A pair of the best fit that serves nothing there (collapsed, or the
    // best fit holds none in its search bounds) is moved: taken out and
    // placed anew where the linear fit wants it most.
    for (int round = 0;
         round < kRelocations && !done && !extra && model.pairs.size() + 1 >= 2 && what == Addition::Pair; ++round) {
        const Fit now = best.ok ? best : other;
        if (!now.ok) break;
        std::size_t worst = now.pairs.size();
        for (std::size_t j = 0; j < now.pairs.size(); ++j)
            if (now.pairs[j].xi < 0.01 || now.pairs[j].xi >= 0.999) worst = j;
        if (worst == now.pairs.size()) break;
        std::vector<Fit> moved;
        for (double xi : {0.3, 0.1})
            for (int q = 0; q < kPlaces; ++q) {
                Fit start = now;
                start.pairs[worst] = {lo + (hi - lo) * (q + 0.5) / kPlaces, xi, 0, 0};
                for (auto& p : start.pairs) p.xi = std::clamp(p.xi, 0.05, 0.95);
                moved.push_back(start);
            }
        const auto chi2s = separable_chi2(sample, moved);
        std::vector<std::pair<double, std::size_t>> rank;
        for (std::size_t i = 0; i < moved.size(); ++i) rank.emplace_back(chi2s[i], i);
        std::stable_sort(rank.begin(), rank.end());
        const double before = now.chi2;
        for (int t = 0; t < 2 && !done; ++t) consider(moved[rank[static_cast<std::size_t>(t)].second]);
        if (!((best.ok ? best : other).chi2 < before)) break;
    }
    if (!best.ok || (extra && other.ok && other.chi2 < best.chi2)) best = other;
    return best;
}

Fit finish(const Sample& sample, const Fit& fit, bool to_the_end, bool inside) {
    // To the end: the nine digits of the classic programs' optimum.
    if (!fit.ok) return fit;
    return fit_separable(sample, fit,
                         {.max_iterations = 300,
                          .tolerance = to_the_end ? 1e-15 : 1e-10,
                          .inside = inside,
                          .solver = to_the_end ? Solver::Householder : Solver::NormalEquations});
}

Fit overdamped_as_poles(const Fit& fit, const Sample& sample) {
    Fit out = fit;
    out.pairs.clear();
    bool changed = false;
    for (const auto& p : fit.pairs) {
        if (!(p.xi >= 1)) {
            out.pairs.push_back(p);
            continue;
        }
        // u^2 + 2 xi u + 1 = (u + r1)(u + r2): poles at w_k r1 and w_k r2.
        const double d = std::sqrt(p.xi * p.xi - 1);
        out.poles.push_back({p.lw + std::log(p.xi + d), 0});
        out.poles.push_back({p.lw + std::log(p.xi - d), 0});
        changed = true;
    }
    if (!changed) return fit;
    // Their amplitudes (and the rest) solved anew: the same curve.
    Fit solved = solve_linear(sample, out);
    if (!solved.ok) return fit;
    solved.stop = fit.stop;
    solved.iterations = fit.iterations;
    return solved;
}

}  // namespace ident
