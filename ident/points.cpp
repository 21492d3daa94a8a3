/*
 * Turns a raw curve into the points a fit works on. checked() refuses unusable input and sorts the
 * rest by s; prepare() then cuts the window, thins it, scales the abscissae, subtracts the known
 * modes and sets the weights, in that order, since each stage reads what the one before it left.
 * Each point carries its index in the sorted curve, by which its standard deviation is found again
 * after the window and the thinning. Notes on what was changed go to the caller's list or to the
 * Identification, while input that cannot be fitted ends in an InputError.
 */
#include "points.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "digits.h"
#include "input_error.h"
#include "rules.h"

namespace ident {
namespace {

// Indices of at most `cap` points spread evenly in log s.
std::vector<std::size_t> thin(const std::vector<double>& s, std::size_t cap) {
    // Needs s sorted, positive and not empty, and cap at least 2, as the step divides by cap - 1.
    // j only moves forward, to the point nearest each target; a tie moves on, so of equal
    // abscissae only the last can be kept. For s = 1, 2, 3, 100 and cap 3 the targets are 1, 10
    // and 100 and the indices 0, 2, 3.
    std::vector<std::size_t> idx;
    const double lo = std::log(s.front()), hi = std::log(s.back());
    std::size_t j = 0;
    for (std::size_t t = 0; t < cap; ++t) {
        const double target = lo + (hi - lo) * static_cast<double>(t) / static_cast<double>(cap - 1);
        while (j + 1 < s.size() && std::fabs(std::log(s[j + 1]) - target) <= std::fabs(std::log(s[j]) - target)) ++j;
        // Where the points are sparse, several targets meet the same point; it is taken once, so
        // fewer than cap may come back.
        if (idx.empty() || idx.back() != j) idx.push_back(j);
    }
    return idx;
}

}  // namespace

Data checked(std::span<const double> s, std::span<const double> y, std::span<const double> sigma,
             std::vector<std::string>& notes) {
    // The lengths come first because the loop below indexes y and sigma by the positions of s.
    if (s.size() != y.size())
        throw InputError("s and y are of different lengths (" + std::to_string(s.size()) + " and " +
                         std::to_string(y.size()) + ")");
    if (!sigma.empty() && sigma.size() != s.size())
        throw InputError("sigma holds " + std::to_string(sigma.size()) + " values for " + std::to_string(s.size()) +
                         " points");
    if (s.size() < 8)
        throw InputError(std::to_string(s.size()) + " point(s): at least 8 are needed to identify a pair");
    for (std::size_t i = 0; i < s.size(); ++i) {
        const std::string at = "point " + std::to_string(i + 1) + ": ";
        if (!std::isfinite(s[i]) || !std::isfinite(y[i]))
            throw InputError(at + "s = " + fmt(s[i]) + ", y = " + fmt(y[i]) + ": not a finite number");
        if (!(s[i] > 0))
            throw InputError(at + "the abscissa " + fmt(s[i]) +
                             " is not positive (s itself is expected, not its logarithm)");
        // Written as a negation so that a NaN is refused too.
        if (!sigma.empty() && !(sigma[i] > 0 && std::isfinite(sigma[i])))
            throw InputError(at + "the standard deviation " + fmt(sigma[i]) + " is not a positive number");
    }
    std::vector<std::size_t> order(s.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorting indices rather than values lets one order serve s, y and sigma alike.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return s[a] < s[b]; });
    Data d;
    bool sorted = true;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Stays true only when the order is the identity; as the sort is stable, equal abscissae
        // alone do not bring up the note.
        sorted = sorted && order[i] == i;
        d.s.push_back(s[order[i]]);
        d.y.push_back(y[order[i]]);
        if (!sigma.empty()) d.sigma.push_back(sigma[order[i]]);
    }
    // On sorted values the two ends being equal means that all are.
    if (d.s.front() == d.s.back()) throw InputError("every point has the same abscissa");
    if (!sorted) notes.push_back("the points were not in order of s: they are fitted sorted by s");
    return d;
}

// Walks the points and the list together, so drop must be strictly increasing: {1, 3} of five
// points leaves 0, 2 and 4, but with {1, 1, 3} the second 1 is never matched and point 3 stays.
// The scale c is kept rather than computed again, so w and lw remain comparable with those of the
// full set.
Points Points::without(const std::vector<std::size_t>& drop) const {
    Points p;
    p.c = c;
    std::size_t d = 0;
    for (std::size_t i = 0; i < size(); ++i) {
        if (d < drop.size() && drop[d] == i) {
            ++d;
            continue;
        }
        p.s.push_back(s[i]);
        p.y.push_back(y[i]);
        p.index.push_back(index[i]);
        p.x10.push_back(x10[i]);
        p.w.push_back(w[i]);
        p.lw.push_back(lw[i]);
        p.ystrip.push_back(ystrip[i]);
        if (!sigma.empty()) {
            p.sigma.push_back(sigma[i]);
            p.wt.push_back(wt[i]);
        }
    }
    return p;
}

Points prepare(const Data& curve, const std::vector<KnownMode>& known, const Options& set, Identification& id) {
    Points p;
    for (std::size_t i = 0; i < curve.s.size(); ++i) {
        if (set.lo && curve.s[i] < *set.lo) continue;
        if (set.hi && curve.s[i] > *set.hi) continue;
        p.s.push_back(curve.s[i]);
        p.y.push_back(curve.y[i]);
        p.index.push_back(i);
    }
    // The size is tested first, so front() and back() are not reached on an empty window.
    if (p.size() < 8 || p.s.front() == p.s.back())
        throw InputError("the window holds " + std::to_string(p.size()) +
                         " point(s) of distinct abscissae too few: at least 8 are needed");
    if (p.size() > kMaxFitPoints) {
        const auto idx = thin(p.s, kMaxFitPoints);
        Points t;
        for (auto i : idx) {
            t.s.push_back(p.s[i]);
            t.y.push_back(p.y[i]);
            t.index.push_back(p.index[i]);
        }
        id.notes.push_back("the curve's " + std::to_string(p.size()) +
                           " points in the window were thinned evenly in log s to " + std::to_string(t.size()) +
                           " (polfitn0 holds " + std::to_string(kMaxFitPoints) + ")");
        id.thinned = true;
        p = std::move(t);
    }
    // The steps work on w = s / 10^c, c the centre of the window in decades,
    // with the classic programs' log-abscissa t = log10(w) * C10: the
    // in-process fit uses w = exp(t), so that its optimum is theirs.
    p.c = std::round((std::log10(p.s.front()) + std::log10(p.s.back())) / 2);
    // For s from 0.1 to 1000, c is round((-1 + 3) / 2) = 1 and x10 runs from -2 to 2.
    for (std::size_t i = 0; i < p.size(); ++i) {
        p.x10.push_back(std::log10(p.s[i]) - p.c);
        p.lw.push_back(p.x10.back() * kC10);
        p.w.push_back(std::exp(p.lw.back()));
    }
    // A mode far beyond the points (rho given as log10 s, or a typing
    // error) has terms that overflow in the classic programs: refused.
    const double t_lo = std::log(p.s.front()), t_hi = std::log(p.s.back());
    for (std::size_t e = 0; e < known.size(); ++e) {
        const auto& m = known[e];
        // A negative multiplicity marks an inactive mode: neither checked here nor subtracted
        // below. One of 0 is checked but not subtracted.
        if (m.mult < 0) continue;
        const double far = std::max(std::fabs(t_lo - m.rho), std::fabs(t_hi - m.rho));
        // far is the distance in ln s to the farther end of the points; the negated test also
        // refuses a rho that is NaN.
        if (!(far <= kMaxTermArgument))
            throw InputError("--modes, entry " + std::to_string(e + 1) + ": rho = " + fmt(m.rho) +
                             " puts the mode at s = e^" + fmt(m.rho) + ", " + fmt(far / kLn10, 3) +
                             " decades from the points (s from " + fmt(p.s.front()) + " to " + fmt(p.s.back()) +
                             "): its terms cannot be computed; rho is ln s");
    }
    // The modes are subtracted on the unscaled s, on which their rho is given. y itself stays
    // whole, and the relative weights below are taken from it.
    p.ystrip = p.y;
    for (const auto& km : known)
        if (km.mult > 0)
            for (std::size_t i = 0; i < p.size(); ++i) p.ystrip[i] -= known_term(km, p.s[i]);
    // The weights.
    const bool column = !curve.sigma.empty();
    if (set.weights == Weights::Column && column) {
        id.weights = "column";
        for (std::size_t i : p.index) p.sigma.push_back(curve.sigma[i]);
        id.notes.push_back(
            "every point is weighted by 1/sigma, its standard deviation from the curve's third column; the "
            "standard errors are scaled by the reduced CHI2 (the column counts relatively)");
    } else if (set.weights == Weights::Relative) {
        id.weights = "relative";
        double big = 0;
        for (double v : p.y) big = std::max(big, std::fabs(v));
        // The lower bound keeps a y near 0 from taking over the fit: with a largest |y| of 50, a y
        // of 0 gets sigma 0.005 and weight 200 instead of an infinite one.
        for (double v : p.y) p.sigma.push_back(std::max(std::fabs(v), 1e-4 * big));
        id.notes.push_back(std::string("every point is weighted by 1/|y| (sigma taken proportional to |y|") +
                           (column ? ", instead of the curve's standard-deviation column" : "") +
                           "); the standard errors are scaled by the reduced CHI2");
    } else if (column) {
        id.notes.push_back("the standard deviations of the curve are not used (--weights none): every point weighs 1");
    }
    // Only the relative weights can fail here after checked(), which has refused any column value
    // that is not positive; they do when the largest |y| is 0.
    if (!p.sigma.empty() && !(*std::min_element(p.sigma.begin(), p.sigma.end()) > 0))
        throw InputError("every point's y is 0: --weights relative cannot weight it");
    // sigma and wt are filled together or both left empty; without() tests only sigma before it
    // copies both.
    for (double v : p.sigma) p.wt.push_back(1 / v);
    return p;
}

// Takes the same route as lw in prepare(), so that a mode and a point at the same s agree: at s =
// 1000 with c = 1, rho / kLn10 is 3, and 3 - 1 = 2 is multiplied by kC10. The other fields are
// copied unchanged.
std::vector<KnownMode> on_steps_scale(const std::vector<KnownMode>& known, double c) {
    std::vector<KnownMode> out = known;
    for (auto& km : out) km.rho = (km.rho / kLn10 - c) * kC10;
    return out;
}

}  // namespace ident
