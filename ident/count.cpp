#include "count.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "digits.h"
#include "noise.h"
#include "parallel.h"
#include "rules.h"
#include "search.h"

namespace ident {
namespace {

Trial judge_trial(const Fit& f, const Points& p, double estimate, double unit) {
    Trial t;
    t.fit = f;
    t.r.resize(p.size());
    const Sample s = p.sample();
    residuals(f, s, t.r.data());
    t.floor = noise_floor(f, s, p.y, unit);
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
    const double params = static_cast<double>(t.fit.parameters());
    return m * std::log(std::max({chi2 / m, floor * floor, 1e-300})) + params * std::log(m);
}

// The reduced CHI2 of a trial without its outliers.
double trimmed_reduced_chi2(const Trial& t) {
    const auto [chi2, n] = common_chi2(t, t, t);
    const double dof = static_cast<double>(n) - static_cast<double>(t.fit.parameters());
    return dof > 0 ? chi2 / dof : INFINITY;
}

}  // namespace

int largest_count(std::size_t m) {
    const int fit = static_cast<int>((m - 2) / 4);
    return std::max(1, std::min({kMaxPairs, static_cast<int>((m - 2) / 8), fit}));
}

namespace {

// The pairs and poles of a fit within the points (the others are
// out-of-band terms).
std::size_t band_pairs(const Fit& f, const Sample& s) {
    const double lo = std::log(s.w.front()), hi = std::log(s.w.back());
    return static_cast<std::size_t>(
        std::count_if(f.pairs.begin(), f.pairs.end(), [&](const Pair& p) { return p.lw >= lo && p.lw <= hi; }));
}
std::size_t band_poles(const Fit& f, const Sample& s) {
    const double lo = std::log(s.w.front()), hi = std::log(s.w.back());
    return static_cast<std::size_t>(
        std::count_if(f.poles.begin(), f.poles.end(), [&](const Pole& p) { return p.lw >= lo && p.lw <= hi; }));
}

// A model in words: "2 pair(s), 1 real pole and the upper out-of-band term".
std::string model_words(const Fit& f, const Sample& s) {
    const std::size_t kp = band_pairs(f, s), kr = band_poles(f, s);
    const std::size_t terms = (f.lower ? 1 : 0) + (f.upper ? 1 : 0) + f.modes() - kp - kr;
    const bool drift = f.drift;
    std::string w = std::to_string(kp) + " pair(s)";
    if (kr > 0) w += ", " + std::to_string(kr) + " real pole(s)";
    if (terms > 0) w += (drift ? ", " : " and ") + std::to_string(terms) + " out-of-band term(s)";
    if (drift) w += " and the drift term";
    return w;
}

// Marks the modes that stood: the model taken before held a mode of the
// same kind within 1 % in position and (pairs) 5 % in damping.
void mark_stable(std::vector<CountTrial>& trials) {
    const CountTrial* before = nullptr;
    for (auto& t : trials) {
        if (before)
            for (auto& mode : t.modes)
                for (const auto& old : before->modes)
                    if (old.pair == mode.pair && std::fabs(mode.position / old.position - 1) <= 0.01 &&
                        (!mode.pair || std::fabs(mode.xi / old.xi - 1) <= 0.05))
                        mode.stable = true;
        if (t.road) before = &t;
    }
}

// Whether every mode of a fit is one of its own: no pair collapsed, no two
// poles or two pairs within 0.1 decade of each other, none at the reach of
// the search. A model that needs a degenerate mode to fit better is no
// evidence of one more.
bool distinct(const Fit& f, const Sample& s) {
    const double lo = std::log(s.w.front()) - 1.4 * kLn10, hi = std::log(s.w.back()) + 1.4 * kLn10;
    for (std::size_t j = 0; j < f.pairs.size(); ++j) {
        const auto& p = f.pairs[j];
        if (!(p.xi > kCollapsed) || p.lw < lo || p.lw > hi) return false;
        if (j + 1 < f.pairs.size() && f.pairs[j + 1].lw - p.lw < 0.1 * kLn10) return false;
    }
    for (std::size_t q = 0; q < f.poles.size(); ++q) {
        const auto& p = f.poles[q];
        if (p.lw < lo || p.lw > hi) return false;
        if (q + 1 < f.poles.size() && f.poles[q + 1].lw - p.lw < 0.1 * kLn10) return false;
    }
    return true;
}

// The search of choose_model, from the constant alone or from a model
// (start): the counts given met, by the addition or the removal of most
// evidence, then what the model is better without taken out.
Trial search_model(const Points& p, const Options& set, double estimate, double unit, Identification& id,
                   std::string& count_doubt, const Fit* start) {
    const Sample s = p.sample();
    const double m = static_cast<double>(p.size());
    const bool pairs_given = set.pairs > 0, poles_given = set.poles >= 0;
    const int max_pairs = pairs_given ? set.pairs : largest_count(p.size());
    const int max_poles = poles_given ? set.poles : std::min(kMaxPoles, largest_count(p.size()));
    auto trial_of = [&](const Fit& f) { return judge_trial(f, p, estimate, unit); };
    auto reached = [&](const Trial& t) { return trimmed_reduced_chi2(t) <= kNoiseFactor * t.noise * t.noise; };
    // What a model may still take in.
    auto allowed = [&](const Fit& f, Addition a, bool free_only) {
        const double params = static_cast<double>(f.parameters() + (a == Addition::Pair   ? 4
                                                                    : a == Addition::Pole ? 2
                                                                                          : 1));
        if (!(params + 1 < m)) return false;
        const int modes_cap = max_pairs + max_poles + 2;  // out-of-band modes beside them
        switch (a) {
        case Addition::Pair:
            return static_cast<int>(band_pairs(f, s)) < max_pairs && static_cast<int>(f.modes()) < modes_cap &&
                   !(free_only && pairs_given);
        case Addition::Pole:
            return static_cast<int>(band_poles(f, s)) < max_poles && static_cast<int>(f.modes()) < modes_cap &&
                   !(free_only && poles_given);
        case Addition::Lower: return !f.lower;
        case Addition::Upper: return !f.upper;
        case Addition::Drift: return !f.drift;
        }
        return false;
    };
    // A model with one addition, polished with the dampings free.
    auto needs = [&](const Fit& f) {
        return (pairs_given && static_cast<int>(band_pairs(f, s)) < set.pairs) ||
               (poles_given && static_cast<int>(band_poles(f, s)) < set.poles);
    };
    // Counts given keep their modes within the points.
    const bool inside = pairs_given || poles_given;
    auto extended = [&](const Trial& from, Addition a) {
        const Fit f =
            finish(s, extend(s, from.fit, a, from.noise * from.noise, inside && needs(from.fit)), false, inside);
        return trial_of(f);
    };
    auto gain = [&](const Trial& from, const Trial& to) { return bic_over(from, from, to) - bic_over(to, from, to); };
    auto record = [&](const Trial& t, const char* added, bool road) {
        CountTrial ct;
        const Fit& f = t.fit;
        ct.pairs = static_cast<int>(f.pairs.size());
        ct.poles = static_cast<int>(f.poles.size());
        ct.lower = f.lower;
        ct.upper = f.upper;
        ct.drift = f.drift;
        ct.added = added;
        ct.road = road;
        ct.chi2 = f.chi2;
        const double dof = m - static_cast<double>(f.parameters());
        ct.reduced_chi2 = dof > 0 ? f.chi2 / dof : INFINITY;
        ct.bic = bic_over(t, t, t);
        for (const auto& pr : f.pairs) {
            ct.positions.push_back(std::exp((pr.lw / kC10 + p.c) * kLn10));
            ct.dampings.push_back(pr.xi);
            ct.modes.push_back({true, ct.positions.back(), pr.xi, false});
        }
        for (const auto& pl : f.poles) ct.modes.push_back({false, std::exp((pl.lw / kC10 + p.c) * kLn10), 0, false});
        std::sort(ct.modes.begin(), ct.modes.end(),
                  [](const TrialMode& a, const TrialMode& b) { return a.position < b.position; });
        id.trials.push_back(ct);
    };
    constexpr Addition kinds[] = {Addition::Pair, Addition::Pole, Addition::Lower, Addition::Upper, Addition::Drift};
    // The addition of most evidence (the lowest BIC) among those allowed
    // (when counts given are not met, only to meet them; free_only: only
    // what is not given), and its gain.
    struct Step {
        std::optional<Trial> trial;
        const char* kind = "";
        double gain = -INFINITY;
    };
    // Of the trials fitted, the one whose gain over `from` is largest, when
    // above `floor`; kind(i) says what trial i changed.
    auto best_of = [&](const Trial& from, std::vector<Trial>& trials, double floor, const auto& kind) {
        Step best;
        best.gain = floor;
        for (std::size_t i = 0; i < trials.size(); ++i) {
            if (!trials[i].fit.ok) continue;
            const double g = gain(from, trials[i]);
            if (g > best.gain) {
                best.gain = g;
                best.trial = std::move(trials[i]);
                best.kind = kind(i);
            }
        }
        return best;
    };
    auto best_addition = [&](const Trial& from, bool free_only) {
        const bool needed = needs(from.fit);
        std::vector<Addition> tried;
        for (Addition a : kinds) {
            if (!allowed(from.fit, a, free_only)) continue;
            // Counts given and not met: the kinds still short, and the
            // out-of-band terms (a tail of the curve must not take a mode).
            if (needed && a != Addition::Lower && a != Addition::Upper &&
                !((a == Addition::Pair && pairs_given && static_cast<int>(band_pairs(from.fit, s)) < set.pairs) ||
                  (a == Addition::Pole && poles_given && static_cast<int>(band_poles(from.fit, s)) < set.poles)))
                continue;
            tried.push_back(a);
        }
        auto trials =
            in_parallel<Trial>(tried.size(), set.threads, [&](std::size_t i) { return extended(from, tried[i]); });
        return best_of(from, trials, -INFINITY, [&](std::size_t i) { return addition_words(tried[i]); });
    };
    // The removal that lowers the BIC most (none when every one raises
    // it), counts given kept.
    auto best_removal = [&](const Trial& from) {
        Step best;
        best.gain = 0;
        std::vector<std::pair<Fit, const char*>> removals;
        auto consider = [&](Fit f, const char* kind) { removals.emplace_back(std::move(f), kind); };
        const Fit& f = from.fit;
        if (f.modes() < 2 && f.terms() == 0) return best;
        const double lo = std::log(s.w.front()), hi = std::log(s.w.back());
        auto in_band = [&](double lw) { return lw >= lo && lw <= hi; };
        // A pair the model may be better without: beyond the points,
        // collapsed, overdamped, weak (at most 10 noise deviations) or
        // within 0.2 decade of another mode; the others are not tried.
        auto doubtful = [&](std::size_t j) {
            const Pair& p = f.pairs[j];
            if (!in_band(p.lw) || p.xi <= 0.01 || p.xi >= 1) return true;
            for (std::size_t k = 0; k < f.pairs.size(); ++k)
                if (k != j && std::fabs(f.pairs[k].lw - p.lw) < 0.2 * kLn10) return true;
            for (const auto& q : f.poles)
                if (std::fabs(q.lw - p.lw) < 0.2 * kLn10) return true;
            double big = 0;
            for (std::size_t i = 0; i < s.w.size(); ++i)
                big = std::max(big, std::fabs(pair_term(p, s.w[i])) * s.weight(i));
            return big < 10 * from.noise;
        };
        for (std::size_t j = 0; j < f.pairs.size(); ++j) {
            if (!doubtful(j)) continue;
            if (in_band(f.pairs[j].lw) && pairs_given && static_cast<int>(band_pairs(f, s)) <= set.pairs) continue;
            Fit g = f;
            g.pairs.erase(g.pairs.begin() + static_cast<std::ptrdiff_t>(j));
            consider(g, "without a pair");
        }
        for (std::size_t q = 0; q < f.poles.size(); ++q) {
            if (in_band(f.poles[q].lw) && poles_given && static_cast<int>(band_poles(f, s)) <= set.poles) continue;
            Fit g = f;
            g.poles.erase(g.poles.begin() + static_cast<std::ptrdiff_t>(q));
            consider(g, "without a real pole");
        }
        if (f.lower) {
            Fit g = f;
            g.lower = false;
            consider(g, "without the lower out-of-band term");
        }
        if (f.upper) {
            Fit g = f;
            g.upper = false;
            consider(g, "without the upper out-of-band term");
        }
        if (f.drift) {
            Fit g = f;
            g.drift = false;
            consider(g, "without the drift term");
        }
        auto trials = in_parallel<Trial>(removals.size(), set.threads, [&](std::size_t i) {
            return trial_of(finish(s, removals[i].first, false, inside));
        });
        return best_of(from, trials, 0, [&](std::size_t i) { return removals[i].second; });
    };
    std::vector<Trial> road;  // the models taken, in order
    Trial now = trial_of(start ? finish(s, *start, false, inside) : constant_only(s));
    auto take = [&](Step& step) {
        now = std::move(*step.trial);
        record(now, step.kind, true);
        road.push_back(now);
    };
    // A start with more real poles and fewer pairs within the points than
    // given: two neighbouring poles are one overdamped pair (the same curve,
    // the same parameters), the two that fit best as one.
    auto short_of_pairs = [&](const Fit& f) {
        return pairs_given && static_cast<int>(band_pairs(f, s)) < set.pairs && poles_given &&
               static_cast<int>(band_poles(f, s)) > set.poles;
    };
    for (int round = 0; round < kMaxPoles && short_of_pairs(now.fit); ++round) {
        const double lo = std::log(s.w.front()), hi = std::log(s.w.back());
        std::vector<Fit> merged;
        std::vector<double> apart;  // the two poles' distance in ln w
        const auto& poles = now.fit.poles;
        for (std::size_t q = 0; q + 1 < poles.size(); ++q) {
            // The pair within the points (a root may lie beyond them).
            const double middle = 0.5 * (poles[q].lw + poles[q + 1].lw);
            if (!(middle >= lo && middle <= hi)) continue;
            Fit g = now.fit;
            g.poles.erase(g.poles.begin() + static_cast<std::ptrdiff_t>(q),
                          g.poles.begin() + static_cast<std::ptrdiff_t>(q) + 2);
            const double half = 0.5 * (poles[q + 1].lw - poles[q].lw);
            g.pairs.push_back({poles[q].lw + half, std::cosh(half), 0, 0});
            std::sort(g.pairs.begin(), g.pairs.end(), [](const Pair& a, const Pair& b) { return a.lw < b.lw; });
            merged.push_back(std::move(g));
            apart.push_back(2 * half);
        }
        auto trials = in_parallel<Trial>(merged.size(), set.threads,
                                         [&](std::size_t i) { return trial_of(finish(s, merged[i], false, inside)); });
        // Every grouping of the poles in pairs is the same curve to the
        // rounding: of those that fit best, the closest poles make the pair.
        double least = INFINITY;
        for (const auto& tr : trials)
            if (tr.fit.ok) least = std::min(least, tr.fit.chi2);
        Step best;
        double closest = INFINITY;
        for (std::size_t q = 0; q < trials.size(); ++q) {
            if (!trials[q].fit.ok || !(trials[q].fit.chi2 <= least * (1 + 1e-6)) || !(apart[q] < closest)) continue;
            closest = apart[q];
            best.trial = std::move(trials[q]);
        }
        if (!best.trial) break;
        best.kind = "two real poles as one overdamped pair";
        take(best);
    }
    // A start with more modes within the points than given: the one whose
    // removal costs least goes, until the counts are met.
    auto over = [&](const Fit& f, bool pair) {
        return pair ? pairs_given && static_cast<int>(band_pairs(f, s)) > set.pairs
                    : poles_given && static_cast<int>(band_poles(f, s)) > set.poles;
    };
    for (int round = 0; round < 2 * kMaxPairs && (over(now.fit, true) || over(now.fit, false)); ++round) {
        const double lo = std::log(s.w.front()), hi = std::log(s.w.back());
        std::vector<Fit> fewer;
        if (over(now.fit, true))
            for (std::size_t j = 0; j < now.fit.pairs.size(); ++j)
                if (now.fit.pairs[j].lw >= lo && now.fit.pairs[j].lw <= hi) {
                    fewer.push_back(now.fit);
                    fewer.back().pairs.erase(fewer.back().pairs.begin() + static_cast<std::ptrdiff_t>(j));
                }
        if (over(now.fit, false))
            for (std::size_t q = 0; q < now.fit.poles.size(); ++q)
                if (now.fit.poles[q].lw >= lo && now.fit.poles[q].lw <= hi) {
                    fewer.push_back(now.fit);
                    fewer.back().poles.erase(fewer.back().poles.begin() + static_cast<std::ptrdiff_t>(q));
                }
        auto trials = in_parallel<Trial>(fewer.size(), set.threads,
                                         [&](std::size_t i) { return trial_of(finish(s, fewer[i], false, inside)); });
        Step best;
        for (auto& tr : trials)
            if (tr.fit.ok && (!best.trial || tr.fit.chi2 < best.trial->fit.chi2)) best.trial = std::move(tr);
        if (!best.trial) break;
        best.kind = "a mode fewer (the counts given)";
        take(best);
    }
    // Whatever the model is better without goes, one at a time (the mode
    // just added stays while the residual is still short of the noise).
    auto prune = [&]() {
        for (int round = 0; round < 2 * kMaxPairs; ++round) {
            Step r = best_removal(now);
            if (!r.trial) break;
            take(r);
        }
    };
    // First the counts given, then (the pairs' count not given) until the
    // residual reaches the noise: each step the addition of most evidence,
    // then what the model is better without is taken out.
    for (int round = 0; round < 4 * kMaxPairs && (needs(now.fit) || (!pairs_given && !reached(now))); ++round) {
        Step step = best_addition(now, false);
        if (!step.trial) break;
        take(step);
        if (!needs(now.fit)) prune();
    }
    const bool at_noise = !road.empty() && reached(now);
    // Then one more is kept only while it lowers the BIC clearly.
    double last_gain = -INFINITY;
    std::string last_kind;
    bool last_degenerate = false;  // it fit clearly better, but with a mode that is not one of its own
    for (int round = 0; round < 4 * kMaxPairs; ++round) {
        Step step = best_addition(now, true);
        if (!step.trial) break;
        if (step.gain >= kBicMargin && distinct(step.trial->fit, s)) {
            take(step);
            prune();
            continue;
        }
        record(*step.trial, step.kind, false);
        last_gain = step.gain;
        last_kind = step.kind;
        last_degenerate = step.gain >= kBicMargin;
        break;
    }
    if (road.empty()) road.push_back(now);
    // An overdamped pair taken as its two real poles (the same curve), when
    // poles may be added; then what the model is better without goes (a
    // pole of such a pair that serves nothing).
    if (now.fit.ok) {
        const Fit poles = overdamped_as_poles(now.fit, s);
        if (poles.poles.size() != now.fit.poles.size() && static_cast<int>(poles.poles.size()) <= max_poles) {
            Step as_poles;
            as_poles.trial = trial_of(finish(s, poles, false));
            as_poles.kind = "its overdamped pairs as real poles";
            take(as_poles);
            prune();
        }
    }
    mark_stable(id.trials);
    const std::string what = model_words(now.fit, s);
    if (pairs_given && (!poles_given || set.poles == static_cast<int>(band_poles(now.fit, s)))) {
        id.pairs_chosen_by = "given";
        id.count_reason = std::to_string(set.pairs) + " pair(s) given with --pairs" +
                          (poles_given ? ", " + std::to_string(set.poles) + " real pole(s) given with --poles" : "") +
                          (what != std::to_string(set.pairs) + " pair(s)" ? "; the model: " + what : "");
    } else if (at_noise || reached(now)) {
        id.pairs_chosen_by = "noise level";
        id.count_reason = what + ": the simplest model whose residual RMS (" +
                          fmt(std::sqrt(trimmed_reduced_chi2(now))) + ") reaches the noise estimated from the curve (" +
                          fmt(now.noise) + ", allowed " + fmt(std::sqrt(kNoiseFactor)) + " times it)";
    } else {
        // No model reaches the noise: the one of least BIC on the road.
        std::size_t chosen = 0;
        for (std::size_t k = 1; k < road.size(); ++k)
            if (bic_over(road[k], road[chosen], road[k]) < bic_over(road[chosen], road[chosen], road[k])) chosen = k;
        now = road[chosen];
        id.pairs_chosen_by = "BIC";
        id.count_reason = model_words(now.fit, s) + ": no model up to " + model_words(road.back().fit, s) +
                          " reaches the noise estimated from the curve (" + fmt(now.noise) + "); the one of least BIC";
        return now;
    }
    if (!last_kind.empty()) {
        id.count_reason += "; with " + last_kind + " more the BIC changes by " + fmt(-last_gain, 3) +
                           " (one more is kept when it lowers the BIC by " + fmt(kBicMargin, 3) + " or more" +
                           (last_degenerate ? " with modes of its own: this one holds a mode that collapses, "
                                              "coincides with another or reaches the end of the search)"
                                            : ")");
        // One more mode fits better, though not clearly: the count is
        // uncertain (an out-of-band term, one parameter, lowers the BIC by
        // chance on one curve in fifty: no doubt of the count).
        if (last_gain > 0 &&
            (last_kind == addition_words(Addition::Pair) || last_kind == addition_words(Addition::Pole)))
            count_doubt = "the count is uncertain: with " + last_kind +
                          " more the model fits the curve better (BIC lower by " + fmt(last_gain, 3) + ")" +
                          (last_degenerate ? ", but with a mode that is not one of its own" : ", though not clearly");
    }
    return now;
}

}  // namespace

Trial choose_model(const Points& p, const Options& set, double estimate, double unit, Identification& id,
                   std::string& count_doubt) {
    if (!(set.pairs > 0 || set.poles >= 0)) return search_model(p, set, estimate, unit, id, count_doubt, nullptr);
    // Counts given: the model chosen from the curve first (its modes beyond
    // the points included); when its counts are not the ones given, it is
    // brought to them, and so is the constant alone: the better fit of the
    // two.
    Options chosen = set;
    chosen.pairs = 0;
    chosen.poles = -1;
    Identification free_id = id;
    std::string free_doubt;
    const Trial free = search_model(p, chosen, estimate, unit, free_id, free_doubt, nullptr);
    Identification from_free = free_id, from_constant = id;
    std::string doubt_free, doubt_constant;
    const Trial a = search_model(p, set, estimate, unit, from_free, doubt_free, free.fit.ok ? &free.fit : nullptr);
    const Sample s = p.sample();
    const bool met = a.fit.ok && (set.pairs <= 0 || static_cast<int>(band_pairs(a.fit, s)) == set.pairs) &&
                     (set.poles < 0 || static_cast<int>(band_poles(a.fit, s)) == set.poles);
    const bool same = met && (set.pairs <= 0 || band_pairs(free.fit, s) == band_pairs(a.fit, s)) &&
                      (set.poles < 0 || band_poles(free.fit, s) == band_poles(a.fit, s));
    if (same) {
        id = std::move(from_free);
        count_doubt = doubt_free;
        return a;
    }
    const Trial b = search_model(p, set, estimate, unit, from_constant, doubt_constant, nullptr);
    // Two roads to the same curve (poles grouped otherwise in overdamped
    // pairs): the one whose pairs are the least overdamped.
    auto most_damped = [](const Fit& f) {
        double x = 0;
        for (const auto& pr : f.pairs) x = std::max(x, pr.xi);
        return x;
    };
    const double bic_a = bic_over(a, a, b), bic_b = bic_over(b, a, b);
    const bool a_better =
        std::fabs(bic_a - bic_b) <= 1e-6 * std::fabs(bic_b) ? most_damped(a.fit) <= most_damped(b.fit) : bic_a < bic_b;
    if (met && (!b.fit.ok || a_better)) {
        id = std::move(from_free);
        count_doubt = doubt_free;
        return a;
    }
    id = std::move(from_constant);
    count_doubt = doubt_constant;
    return b;
}

}  // namespace ident
