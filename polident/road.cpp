#include "road.h"

#include <algorithm>
#include <cmath>

#include "digits.h"
#include "identify.h"
#include "rules.h"
#include "steps.h"

namespace polident {
namespace {

// The most pairs the joint polfitn0 step fits as the answer: beyond, its
// numerator's powers of s leave it numerically rank deficient.
constexpr std::size_t kMaxJointPairs = 4;
// The pairs a cross-check step fits at once (polfitn0's numerator over
// many decades leaves it rank deficient beyond).
constexpr std::size_t kGroupPairs = 2;

// A mode of the fit as a mode-list entry on the steps' scale.
ident::KnownMode held_pair(const ident::Pair& p) { return {2, p.lw, p.xi, p.a, p.b}; }
ident::KnownMode held_pole(const ident::Pole& p) { return {1, p.lw, 0, p.a, 0}; }

// Why the answer is the in-process fit rather than the joint step's.
std::string in_process_because(const ident::Fit& fit, bool weighted) {
    std::vector<std::string> why;
    if (weighted) why.push_back("its points are weighted");
    if (!fit.poles.empty()) why.push_back("it holds real poles");
    if (fit.lower || fit.upper) why.push_back("it holds out-of-band terms");
    if (fit.drift) why.push_back("it holds the drift term");
    if (fit.pairs.size() > kMaxJointPairs)
        why.push_back("it holds more than " + std::to_string(kMaxJointPairs) + " pairs");
    std::string out;
    for (std::size_t i = 0; i < why.size(); ++i) out += (i == 0 ? "" : i + 1 == why.size() ? " and " : ", ") + why[i];
    return out;
}

// The classic steps as a cross-check of an in-process answer: polfitn0 on
// the pairs, at most kGroupPairs at a time, every other mode held through
// its modes.id, unweighted, on the curve less the out-of-band terms.
// Failures and disagreements are reasons, or notes when the answer is
// weighted (the unweighted fit is another estimate).
void cross_check(const ident::Problem& problem, const ident::Values& answer, const Settings& set,
                 const Programs& programs, const std::string& dir, const Progress& progress, Result& id) {
    const ident::Points& p = problem.fitted;
    const ident::Fit& fit = answer.fit;
    const bool weighted = !p.wt.empty();
    if (fit.pairs.empty()) {
        id.notes.push_back("no pair: no classic step cross-checks the answer (polfitn0 fits pairs)");
        return;
    }
    std::vector<double> y = p.y;
    for (std::size_t i = 0; i < y.size(); ++i) y[i] -= ident::terms_at(fit, p.w[i]);
    std::vector<ident::KnownMode> held_base = problem.known_step;
    for (const auto& pole : fit.poles) held_base.push_back(held_pole(pole));
    std::vector<std::string> found;
    const std::size_t k = fit.pairs.size(), groups = (k + kGroupPairs - 1) / kGroupPairs;
    const double lo10 = p.x10.front(), hi10 = p.x10.back();
    for (std::size_t g = 0; g < groups; ++g) {
        const std::size_t from = g * k / groups, to = (g + 1) * k / groups;
        JointTask task;
        task.what = groups == 1 ? "cross-check" : "cross-check" + std::to_string(g + 1);
        task.answer = false;
        task.y = y;
        // A group of pairs among others: its own part of the curve (a
        // decade beyond its pairs) on its own scale, which keeps polfitn0's
        // powers of s within what its solver tells apart.
        double shift = 0;
        if (groups > 1) {
            const double first = fit.pairs[from].lw / ident::kC10, last = fit.pairs[to - 1].lw / ident::kC10;
            const double wlo = std::max(lo10, first - 1), whi = std::min(hi10, last + 1);
            const double cg = std::round((wlo + whi) / 2);
            shift = -cg * ident::kC10;
            task.c = p.c + cg;
            task.xmin = wlo - cg - 0.01;
            task.xmax = whi - cg + 0.01;
            for (double x : p.x10) task.x10.push_back(x - cg);
        }
        auto moved = [&](ident::KnownMode km) {
            km.rho += shift;
            return km;
        };
        for (const auto& km : held_base) task.held.push_back(moved(km));
        for (std::size_t j = 0; j < k; ++j) {
            ident::Pair q = fit.pairs[j];
            q.lw += shift;
            if (j >= from && j < to)
                task.pairs.push_back(q);
            else
                task.held.push_back(held_pair(q));
        }
        std::vector<std::string> reasons;
        const JointResult r = run_joint_step(problem, set, programs, dir, progress, task, id, reasons);
        found.insert(found.end(), reasons.begin(), reasons.end());
        if (!r.ok) continue;
        // Each pair of the step against the answer's: within 3 standard
        // errors of their difference in position and in damping.
        const auto& mine = r.values.fit.pairs;
        for (std::size_t j = 0; j < mine.size() && from + j < to; ++j) {
            const auto& a = fit.pairs[from + j];
            ident::Pair b = mine[j];
            b.lw -= shift;
            const auto se = [](const std::optional<double>& x, const std::optional<double>& y2) {
                return std::sqrt((x ? *x * *x : 0) + (y2 ? *y2 * *y2 : 0));
            };
            const double dpos = std::fabs(a.lw - b.lw), spos = se(answer.rho_se[from + j], r.values.rho_se[j]);
            const double dxi = std::fabs(a.xi - b.xi), sxi = se(answer.xi_se[from + j], r.values.xi_se[j]);
            if (!(dpos <= 3 * spos) || !(dxi <= 3 * sxi))
                found.push_back("the classic cross-check of pair " + std::to_string(from + j + 1) +
                                " (s = " + ident::fmt(std::exp((a.lw / ident::kC10 + p.c) * ident::kLn10)) +
                                ") gives it at s = " + ident::fmt(std::exp((b.lw / ident::kC10 + p.c) * ident::kLn10)) +
                                ", xi = " + ident::fmt(b.xi) + " (the answer's xi " + ident::fmt(a.xi) +
                                "): more than 3 standard errors of their difference apart");
        }
    }
    for (const auto& f : found) {
        if (weighted)
            id.notes.push_back("the unweighted classic cross-check: " + f);
        else
            id.reasons.push_back(f);
    }
}

}  // namespace

Result identify_curve(const Curve& curve, const std::vector<ident::KnownMode>& known, const Settings& set,
                      const Programs& programs, const std::string& dir, const Progress& progress) {
    Result id;
    id.curve = curve.file;
    id.layout = curve.layout;
    id.known = known;
    id.points_read = static_cast<int>(curve.s.size());
    if (curve.descending) id.notes.push_back("the points ran from high to low s: they are fitted in increasing s");
    if (curve.reordered) id.notes.push_back("the points were not in order of s: they are fitted sorted by s");

    const ident::Data data{curve.s, curve.y, curve.sig, curve.line, curve.file, curve.layout, {}};
    const ident::Options options{set.pairs, set.poles, set.lo, set.hi, set.weights, set.threads};
    const ident::Problem problem = ident::prepare_and_choose(data, options, known, id);
    const auto start = ident::fit_count(problem, id);
    if (!start) {
        id.status = kStatusNotIdentified;
        return id;
    }
    const bool weighted = !problem.fitted.wt.empty();
    const bool classic =
        !weighted && start->poles.empty() && start->terms() == 0 && start->pairs.size() <= kMaxJointPairs;
    ident::Values values;
    if (set.starts_only) {
        values = ident::in_process_values(problem, *start, id);
    } else if (classic) {
        write_steps_note(dir, problem.all.c);
        ident::Fit refined = *start;
        if (set.pairs_first && !run_pair_steps(problem, programs, dir, progress, refined, id)) return id;
        JointTask task;
        task.pairs = refined.pairs;
        task.held = problem.known_step;
        task.y = problem.fitted.y;
        const JointResult joint = run_joint_step(problem, set, programs, dir, progress, task, id, id.reasons);
        if (!joint.ok) return id;
        values = joint.values;
    } else {
        write_steps_note(dir, problem.all.c);
        values = ident::in_process_values(problem, *start, id);
        id.notes.push_back("the answer is the in-process fit, as " + in_process_because(*start, weighted) +
                           " (the classic programs fit pairs alone, unweighted); the classic steps cross-check its "
                           "pairs with every other mode held" +
                           (set.pairs_first ? "; --pairs-first is not used" : ""));
        cross_check(problem, values, set, programs, dir, progress, id);
        if (id.status == pf::kStatusOutput) return id;
    }
    ident::assemble(problem, values, id);
    ident::judge(problem, id);
    id.status = id.verdict == ident::Verdict::Identified ? pf::kStatusOk : kStatusNotIdentified;
    return id;
}

}  // namespace polident
