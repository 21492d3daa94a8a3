/*
 * Turns a measured curve into a judged list of modes by passing one Problem and one Identification
 * through prepare_and_choose, fit_count, in_process_values, assemble and judge. The fit holds
 * positions as logarithms on a shifted scale, and assemble turns them back into the abscissa's
 * unit. Stages append to the reasons as they go, and the verdict is positive only when that list
 * is still empty at the end. judge must follow assemble, whose noise, contributions and residual
 * statistics it reads. term_at and model_at evaluate the finished answer from its reported values
 * alone.
 */
#include "identify.h"

#include <algorithm>
#include <cmath>

#include "covariance.h"
#include "digits.h"
#include "input_error.h"
#include "noise.h"
#include "rules.h"
#include "search.h"

namespace ident {
namespace {

// A standard error, none when it is not a number (a parameter the fit
// cannot tell apart from others).
std::optional<double> known(double se) { return std::isfinite(se) ? std::optional<double>(se) : std::nullopt; }

// Where an outlier is in the caller's data.
std::string where_point(const Data& curve, std::size_t index) {
    // Line numbers are used only when there is one for each point; otherwise the index is counted
    // from 1, so index 4 reads as point 5.
    if (curve.line.size() == curve.s.size()) return "the point of line " + std::to_string(curve.line[index]);
    return "point " + std::to_string(index + 1);
}

}  // namespace

const char* verdict_words(Verdict v) { return v == Verdict::Identified ? "identified" : "not identified"; }

// The order matters: prepare sets the shift all.c that known_step needs, and choose_model takes
// the noise estimate and the decimal unit. Given counts that the window cannot support are refused
// before any of that.
Problem prepare_and_choose(const Data& curve, const Options& set, const std::vector<KnownMode>& known,
                           Identification& id) {
    Problem pb;
    pb.known = known;
    pb.all = prepare(curve, known, set, id);
    const Points& all = pb.all;
    // Four parameters per pair, two per real pole and one constant, a negative count taken as 0.
    // Two pairs and one pole give 8 + 2 + 1 = 11, so the window must hold at least 12 points. The
    // linear out-of-band terms are not counted here.
    const int given = 4 * std::max(set.pairs, 0) + 2 * std::max(set.poles, 0) + 1;
    if ((set.pairs > 0 || set.poles > 0) && all.size() < static_cast<std::size_t>(given + 1))
        throw InputError(std::string(set.pairs > 0 ? "--pairs " + std::to_string(set.pairs) : "") +
                         (set.pairs > 0 && set.poles > 0 ? " and " : "") +
                         (set.poles > 0 ? "--poles " + std::to_string(set.poles) : "") +
                         (set.pairs > 0 && set.poles > 0 ? " fit " : " fits ") + std::to_string(given) +
                         " parameters, which need at least " + std::to_string(given + 1) +
                         " points; the window holds " + std::to_string(all.size()) +
                         " (give fewer modes or more points)");
    id.s0_log10 = all.c;
    pb.known_step = on_steps_scale(known, all.c);

    // The noise from the curve alone, and the digits of its values.
    pb.estimate = noise_of_curve(all.lw, all.ystrip, all.sigma);
    pb.unit = decimal_unit(all.y);

    // The count and its in-process fit; points far outside it are left out.
    pb.chosen = choose_model(all, set, pb.estimate, pb.unit, id, pb.count_doubt);
    // A pole count of 0 already counts as given, while a pair count must be above 0 to do so.
    pb.counts_given = set.pairs > 0 || set.poles >= 0;
    const Trial& chosen = pb.chosen;
    pb.fitted = all.without(chosen.outliers);
    for (std::size_t i : chosen.outliers) {
        // The outliers index the prepared points; all.index leads back to the caller's data, which
        // where_point needs. Each one adds a reason, so a single outlier already rules out the
        // identified verdict.
        const std::size_t at = all.index[i];
        id.outliers.push_back({static_cast<int>(at), all.s[i], all.y[i], std::fabs(chosen.r[i]) / chosen.noise});
        id.reasons.push_back(where_point(curve, at) + " (s = " + fmt(all.s[i]) + ", y = " + fmt(all.y[i]) + ") lies " +
                             fmt(std::fabs(chosen.r[i]) / chosen.noise, 3) +
                             " noise deviations from the fit: it is left out of the fit; correct it or remove it "
                             "from the curve (an outlier?)");
    }
    if (!chosen.outliers.empty())
        id.notes.push_back(std::to_string(chosen.outliers.size()) +
                           " point(s) far outside the fit are left out of it and of the steps");
    return pb;
}

// Refines the chosen model on the points without outliers. When no usable fit is left it sets the
// verdict itself, because identify() then returns without reaching judge.
std::optional<Fit> fit_count(const Problem& pb, Identification& id) {
    Fit start = finish(pb.fitted.sample(), pb.chosen.fit, true, pb.counts_given);
    // A finish that cannot go on (its linear problem rank deficient) leaves
    // the count's own fit.
    if (!start.ok && pb.chosen.fit.ok) start = pb.chosen.fit;
    if (!start.ok) {
        id.verdict = Verdict::NotIdentified;
        id.reasons.push_back("no start values could be found for " + std::to_string(pb.chosen.fit.pairs.size()) +
                             " pair(s) and " + std::to_string(pb.chosen.fit.poles.size()) + " real pole(s)");
        return std::nullopt;
    }
    return start;
}

// Sorts one flat vector of errors into lists per mode. The lists start filled with none, so an
// empty vector leaves the errors unknown, which judge turns into reasons.
Values in_process_values(const Problem& pb, const Fit& start, Identification& id) {
    const std::size_t kp = start.pairs.size(), kr = start.poles.size();
    Values v;
    v.fit = start;
    v.rho_se.assign(kp, std::nullopt);
    v.xi_se.assign(kp, std::nullopt);
    v.a_se.assign(kp, std::nullopt);
    v.b_se.assign(kp, std::nullopt);
    v.pole_rho_se.assign(kr, std::nullopt);
    v.pole_a_se.assign(kr, std::nullopt);
    const bool converged = start.stop == Stop::Converged || start.stop == Stop::NoDecrease;
    const auto se = standard_errors(pb.fitted.sample(), start);
    if (!se.empty()) {
        // The vector holds rho, xi, a and b of each pair, then rho and a of each pole, then the
        // constant and the terms. With two pairs and one pole, the second pair starts at 4, the
        // pole at 8 and the constant at 10.
        for (std::size_t j = 0; j < kp; ++j) {
            v.rho_se[j] = known(se[4 * j]);
            v.xi_se[j] = known(se[4 * j + 1]);
            v.a_se[j] = known(se[4 * j + 2]);
            v.b_se[j] = known(se[4 * j + 3]);
        }
        for (std::size_t r = 0; r < kr; ++r) {
            v.pole_rho_se[r] = known(se[4 * kp + 2 * r]);
            v.pole_a_se[r] = known(se[4 * kp + 2 * r + 1]);
        }
        std::size_t at = 4 * kp + 2 * kr;
        v.c_se = known(se[at++]);
        // Absent terms take no slot, so the index moves only for those in the fit: without lower,
        // upper's error comes right after the constant's.
        if (start.lower) v.l_se = known(se[at++]);
        if (start.upper) v.u_se = known(se[at++]);
        if (start.drift) v.d_se = known(se[at++]);
    }
    if (!converged)
        id.reasons.push_back("the in-process fit did not converge: " + std::string(stop_words(start.stop)) + " after " +
                             std::to_string(start.iterations) + " iterations");
    return v;
}

// Splits the fitted modes into those within the points and those beyond, converts them to s, then
// sums the model point by point. Errors are taken as handed over, so values from another fitting
// road follow the same path.
void assemble(const Problem& pb, const Values& v, Identification& id) {
    const Points& pts = pb.fitted;
    const Fit& fit = v.fit;
    const std::size_t m = pts.size();
    const Sample sample = pts.sample();
    // The first and last points serve as limits, which needs w in ascending order. A mode exactly
    // on a limit counts as within.
    const double lw_lo = std::log(pts.w.front()), lw_hi = std::log(pts.w.back());
    auto beyond = [&](double lw) { return lw < lw_lo ? "lower" : lw > lw_hi ? "upper" : ""; };
    // Dividing by kC10 gives decades, adding c undoes the shift, and kLn10 turns the result into
    // ln s. With c = 2, a lw of 0 becomes 4.605, a position of 100.
    auto to_s = [&](double lw) { return (lw / kC10 + pts.c) * kLn10; };
    auto pair_result = [&](std::size_t j) {
        const auto& p = fit.pairs[j];
        PairResult r;
        r.rho = to_s(p.lw);
        r.position = std::exp(r.rho);
        // A damping the step took below 0 (it cannot from a positive start
        // but in the last bits of a collapsed pair) is reported as 0.
        r.xi = std::max(p.xi, 0.0);
        r.a = p.a;
        r.b = p.b;
        if (j < v.rho_se.size() && v.rho_se[j]) {
            // The shift c adds no error, so only the scale factors apply. As the position is
            // e^rho, its error is to first order the position times that of rho: 0.02 at position
            // 100 gives 2.
            r.rho_stderr = *v.rho_se[j] * (kLn10 / kC10);
            r.position_stderr = r.position * *r.rho_stderr;
        }
        if (j < v.xi_se.size()) r.xi_stderr = v.xi_se[j];
        if (j < v.a_se.size()) r.a_stderr = v.a_se[j];
        if (j < v.b_se.size()) r.b_stderr = v.b_se[j];
        return r;
    };
    auto pole_result = [&](std::size_t q) {
        const auto& p = fit.poles[q];
        PoleResult r;
        r.rho = to_s(p.lw);
        r.position = std::exp(r.rho);
        r.a = p.a;
        if (q < v.pole_rho_se.size() && v.pole_rho_se[q]) {
            r.rho_stderr = *v.pole_rho_se[q] * (kLn10 / kC10);
            r.position_stderr = r.position * *r.rho_stderr;
        }
        if (q < v.pole_a_se.size()) r.a_stderr = v.pole_a_se[q];
        return r;
    };
    // The modes within the points are the answer's modes; those beyond
    // them are out-of-band terms, with the linear ones.
    std::vector<std::size_t> band_pairs, band_poles;
    for (std::size_t j = 0; j < fit.pairs.size(); ++j) {
        const std::string side = beyond(fit.pairs[j].lw);
        if (side.empty()) {
            band_pairs.push_back(j);
        } else {
            TermResult t{side,           "pair", fit.pairs[j].a, v.a_se.size() > j ? v.a_se[j] : std::nullopt, 0,
                         pair_result(j), {}};
            id.out_of_band.push_back(t);
        }
    }
    for (std::size_t q = 0; q < fit.poles.size(); ++q) {
        const std::string side = beyond(fit.poles[q].lw);
        if (side.empty()) {
            band_poles.push_back(q);
        } else {
            TermResult t{side, "real pole", fit.poles[q].a, v.pole_a_se.size() > q ? v.pole_a_se[q] : std::nullopt,
                         0,    {},          pole_result(q)};
            id.out_of_band.push_back(t);
        }
    }
    // The linear terms need a reference abscissa: the first point for lower and drift, the last
    // for upper. term_at tells them apart by these form strings, so both places must change
    // together.
    if (fit.lower) id.out_of_band.push_back({"lower", "s_lo/s", fit.l, v.l_se, pts.s.front(), {}, {}});
    if (fit.upper) id.out_of_band.push_back({"upper", "s/s_hi", fit.u, v.u_se, pts.s.back(), {}, {}});
    if (fit.drift) id.out_of_band.push_back({"drift", "log10(s/s_lo)", fit.d, v.d_se, pts.s.front(), {}, {}});
    for (std::size_t j : band_pairs) id.pairs.push_back(pair_result(j));
    for (std::size_t q : band_poles) id.poles.push_back(pole_result(q));

    std::vector<double> resid(m);
    // Rows run over the pairs within the points first, then the poles; judge relies on that order
    // when it looks up a pole's row.
    id.contributions.assign(band_pairs.size() + band_poles.size(), std::vector<double>(m));
    id.out_of_band_contribution.assign(id.out_of_band.empty() ? 0 : m, 0.0);
    id.s = pts.s;
    id.y = pts.y;
    id.sigma = pts.sigma;
    id.model.resize(m);
    id.chi2 = 0;
    for (std::size_t i = 0; i < m; ++i) {
        const double w = pts.w[i];
        double mod = fit.c, outside = terms_at(fit, w);
        for (std::size_t j = 0; j < fit.pairs.size(); ++j) {
            const double c = pair_term(fit.pairs[j], w);
            const auto at = std::find(band_pairs.begin(), band_pairs.end(), j);
            if (at == band_pairs.end())
                outside += c;
            else
                id.contributions[static_cast<std::size_t>(at - band_pairs.begin())][i] = c;
            mod += c;
        }
        for (std::size_t q = 0; q < fit.poles.size(); ++q) {
            const double c = pole_term(fit.poles[q], w);
            const auto at = std::find(band_poles.begin(), band_poles.end(), q);
            if (at == band_poles.end())
                outside += c;
            else
                id.contributions[band_pairs.size() + static_cast<std::size_t>(at - band_poles.begin())][i] = c;
            mod += c;
        }
        mod += terms_at(fit, w);
        if (!id.out_of_band_contribution.empty()) id.out_of_band_contribution[i] = outside;
        // pts.y still contains the known modes, so the model must include them before the two are
        // compared. They are evaluated at s, not w, because their rho is ln s.
        for (const auto& km : pb.known)
            if (km.mult > 0) mod += known_term(km, pts.s[i]);
        id.model[i] = mod;
        resid[i] = (pts.y[i] - mod) * sample.weight(i);
        id.chi2 += resid[i] * resid[i];
    }
    id.points = static_cast<int>(m);
    const int dof_params = static_cast<int>(fit.parameters());
    // Without more points than parameters the value stays unset, and judge skips its tests on it.
    // With 50 points, 11 parameters and CHI2 = 0.39 it is 0.39 / 39 = 0.01.
    if (id.points > dof_params) id.reduced_chi2 = id.chi2 / (id.points - dof_params);
    id.runs_z = runs_z(resid);
    id.noise_floor = noise_floor(fit, sample, pts.y, pb.unit);
    id.noise = std::max(pb.estimate, id.noise_floor);
    id.constant = fit.c;
    id.constant_stderr = v.c_se;
}

void judge(const Problem& pb, Identification& id) {
    const Points& pts = pb.fitted;
    const Sample sample = pts.sample();
    const std::size_t kp = id.pairs.size(), kr = id.poles.size();
    const bool weighted = !pts.wt.empty();
    if (!pb.count_doubt.empty()) id.reasons.push_back(pb.count_doubt);
    // reduced_chi2 is a mean square, so the noise is squared to match; kNoiseFactor applies to the
    // squares, not to the RMS in the message.
    const double limit = kNoiseFactor * id.noise * id.noise;
    if (id.reduced_chi2 && *id.reduced_chi2 > limit)
        id.reasons.push_back(std::string(weighted ? "the weighted residual RMS " : "the residual RMS ") +
                             fmt(std::sqrt(*id.reduced_chi2)) + (weighted ? " sigma" : "") +
                             " is above the noise estimated from the curve (" + fmt(id.noise) +
                             (weighted ? " sigma)" : ")"));
    // Residuals at the precision of the data carry no structure worth testing.
    const bool at_floor = id.reduced_chi2 && *id.reduced_chi2 <= 4 * id.noise_floor * id.noise_floor;
    // Only the low side is tested: long stretches of one sign push runs_z down.
    if (!at_floor && id.runs_z < kRunsLimit)
        id.reasons.push_back("the residuals are structured (their signs change in runs " + fmt(-id.runs_z, 3) +
                             " standard deviations too few): a mode is missing or misfitted");
    // The largest contribution of a mode, in the noise's units.
    auto largest = [&](std::size_t mode) {
        double big = 0;
        for (std::size_t i = 0; i < id.contributions[mode].size(); ++i)
            big = std::max(big, std::fabs(id.contributions[mode][i]) * sample.weight(i));
        return big;
    };
    auto small = [&](const std::string& who, std::size_t mode) {
        const double big = largest(mode);
        // largest applies the points' weights, so both sides are in the same unit. With a noise of
        // 0.1, a mode peaking at 0.25 is reported.
        if (big < 3 * id.noise)
            id.reasons.push_back(who + " contributes at most " + fmt(big) + (weighted ? " sigma" : "") +
                                 ", less than 3 times the noise");
    };
    auto missing_errors = [&](const std::string& who, const std::vector<std::pair<const char*, bool>>& have) {
        std::string list;
        for (const auto& [name, ok] : have)
            if (!ok) list += (list.empty() ? "" : ", ") + std::string(name);
        if (!list.empty()) id.reasons.push_back(who + " has no standard error of its " + list);
    };
    for (std::size_t j = 0; j < kp; ++j) {
        const auto& p = id.pairs[j];
        const std::string who = "pair " + std::to_string(j + 1) + " (s = " + fmt(p.position) + ")";
        // Negating the comparison makes a damping that is NaN count as collapsed too.
        const bool collapsed = !(p.xi > kCollapsed);
        if (collapsed) id.reasons.push_back(who + " collapsed: its damping is " + fmt(p.xi));
        // A damping of 1 or more makes the pair two real poles: taken as
        // them, unless the count of poles is given (then it stays a pair).
        if (p.xi >= 1)
            id.notes.push_back(who + " is overdamped (xi = " + fmt(p.xi) +
                               "): two real poles, held as one pair by the count of poles given");
        small(who, j);
        // rho is a natural logarithm, so 0.1 decade is 0.23. Positions 100 and 120 differ by 0.18
        // and are reported; 100 and 130 differ by 0.26 and are not. Comparing neighbours alone
        // relies on ascending positions.
        if (j + 1 < kp && id.pairs[j + 1].rho - p.rho < 0.1 * kLn10)
            id.reasons.push_back(who + " and pair " + std::to_string(j + 2) + " are less than 0.1 decade apart");
        missing_errors(who, {{"position", p.rho_stderr.has_value()},
                             {"damping", p.xi_stderr.has_value()},
                             {"a", p.a_stderr.has_value()},
                             {"b", p.b_stderr.has_value()}});
        // An error of rho is a relative error of the position, so 0.05 is printed as 5 %.
        if (p.rho_stderr && *p.rho_stderr > kMaxRelPosition)
            id.reasons.push_back(who + " is poorly determined: position within " + fmt(100 * *p.rho_stderr, 2) +
                                 " % (one standard error)");
        // A collapsed pair already has its own reason, and its damping, possibly 0, would be the
        // divisor in this message.
        if (!collapsed && p.xi_stderr && *p.xi_stderr > kMaxRelDamping * p.xi)
            id.reasons.push_back(who + " is poorly determined: damping within " + fmt(100 * *p.xi_stderr / p.xi, 2) +
                                 " % (one standard error)");
    }
    for (std::size_t q = 0; q < kr; ++q) {
        const auto& p = id.poles[q];
        const std::string who = "real pole " + std::to_string(q + 1) + " (s = " + fmt(p.position) + ")";
        small(who, kp + q);
        if (q + 1 < kr && id.poles[q + 1].rho - p.rho < 0.1 * kLn10)
            id.reasons.push_back(who + " and real pole " + std::to_string(q + 2) + " are less than 0.1 decade apart");
        missing_errors(who, {{"position", p.rho_stderr.has_value()}, {"a", p.a_stderr.has_value()}});
        if (p.rho_stderr && *p.rho_stderr > kMaxRelPosition)
            id.reasons.push_back(who + " is poorly determined: position within " + fmt(100 * *p.rho_stderr, 2) +
                                 " % (one standard error)");
    }
    // Only the amplitude's error is required; for a pair or pole beyond the points, a missing
    // error of its position raises no reason.
    for (const auto& t : id.out_of_band)
        if (!t.amplitude_stderr)
            id.reasons.push_back("the " + t.kind + " out-of-band term (" + t.form + ") has no standard error");
    if (!id.constant_stderr) id.reasons.push_back("the constant has no standard error");
    // Notes do not count, so an overdamped pair alone does not prevent the identified verdict.
    id.verdict = id.reasons.empty() ? Verdict::Identified : Verdict::NotIdentified;
}

Identification identify(const Data& curve, const Options& options, const std::vector<KnownMode>& known) {
    Identification id;
    id.curve = curve.name;
    id.layout = curve.layout;
    id.known = known;
    id.points_read = static_cast<int>(curve.s.size());
    id.notes = curve.notes;
    const Problem pb = prepare_and_choose(curve, options, known, id);
    const auto fit = fit_count(pb, id);
    if (!fit) return id;
    assemble(pb, in_process_values(pb, *fit, id), id);
    judge(pb, id);
    return id;
}

// The notes that checked collects travel in d, from where the other overload copies them into the
// answer.
Identification identify(std::span<const double> s, std::span<const double> y, std::span<const double> sigma,
                        const Options& options, const std::vector<KnownMode>& known) {
    std::vector<std::string> notes;
    Data d = checked(s, y, sigma, notes);
    d.notes = notes;
    return identify(d, options, known);
}

// A stored pair or pole takes precedence over form, and a form that matches neither string is
// taken as the drift. A drift of 0.2 with at = 1 gives 0.4 at s = 100.
double term_at(const TermResult& t, double s) {
    if (t.pair) {
        const double u = s / t.pair->position;
        return (t.pair->a * u + t.pair->b) / (u * u + 2 * t.pair->xi * u + 1);
    }
    if (t.pole) return t.pole->a / (1 + s / t.pole->position);
    if (t.form == "s_lo/s") return t.amplitude * (t.at / s);
    if (t.form == "s/s_hi") return t.amplitude * (s / t.at);
    return t.amplitude * std::log10(s / t.at);
}

// Sums the same parts as assemble, but at freely chosen s, so points left out as outliers can be
// evaluated too. s must be above 0, since the lower term divides by it and the drift takes its
// logarithm.
std::vector<double> model_at(const Identification& id, const std::vector<double>& s) {
    std::vector<double> out;
    for (double v : s) {
        double y = id.constant;
        for (const auto& p : id.pairs) {
            const double u = v / p.position;
            y += (p.a * u + p.b) / (u * u + 2 * p.xi * u + 1);
        }
        for (const auto& p : id.poles) y += p.a / (1 + v / p.position);
        for (const auto& t : id.out_of_band) y += term_at(t, v);
        for (const auto& km : id.known)
            if (km.mult > 0) y += known_term(km, v);
        out.push_back(y);
    }
    return out;
}

}  // namespace ident
