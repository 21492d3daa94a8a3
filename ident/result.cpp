/*
 * Writes a finished Identification in two forms, a text table for reading and a JSON object for
 * other programs. Both only read it and can be called in either order. They share the convention
 * that a standard error may be absent, shown as a dash in the text and as null in the JSON. The
 * text rounds its numbers, whereas the JSON takes the doubles as they are, so values to be
 * computed with should come from the JSON.
 */
#include "result.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "digits.h"

namespace ident {
namespace {

std::string g(double v, int digits = 6) { return fmt(v, digits); }

// Two digits are enough for an error; the dash keeps the column filled when there is none.
std::string pm(const std::optional<double>& v) { return v ? g(*v, 2) : std::string("-"); }

// Null rather than a missing key, so a reader finds the same keys whether or not the error is
// known. Both branches are spelled as json because the conditional needs one common type.
nlohmann::json opt(const std::optional<double>& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); }

// to_json() uses this object three ways: as it is, with "kind" added, and merged into an
// out-of-band entry that already holds "kind" and "form". A key of either name added here would
// overwrite the entry's own in that merge.
nlohmann::json pair_json(const PairResult& p) {
    return {{"position", p.position},
            {"rho", p.rho},
            {"xi", p.xi},
            {"a", p.a},
            {"b", p.b},
            {"position_stderr", opt(p.position_stderr)},
            {"rho_stderr", opt(p.rho_stderr)},
            {"xi_stderr", opt(p.xi_stderr)},
            {"a_stderr", opt(p.a_stderr)},
            {"b_stderr", opt(p.b_stderr)}};
}

// A pole has no "xi" or "b" at all, not even as null.
nlohmann::json pole_json(const PoleResult& p) {
    return {{"position", p.position},
            {"rho", p.rho},
            {"a", p.a},
            {"position_stderr", opt(p.position_stderr)},
            {"rho_stderr", opt(p.rho_stderr)},
            {"a_stderr", opt(p.a_stderr)}};
}

}  // namespace

std::string result_table(const Identification& id) {
    std::ostringstream o;
    o << "curve: " << id.curve << " (" << id.layout << ", " << id.points_read << " points read, " << id.points
      << " fitted)\n";
    o << "verdict: " << verdict_words(id.verdict) << "\n";
    o << "pairs: " << id.pairs.size();
    if (!id.poles.empty()) o << ", real poles: " << id.poles.size();
    o << " (" << id.pairs_chosen_by << ": " << id.count_reason << ")\n";
    // One buffer serves every row. At the widths below a pair's row takes 97 characters with its
    // newline; snprintf would cut a row at 511, losing its end, rather than overrun.
    char line[512];
    std::snprintf(line, sizeof line, "%-5s %13s %9s %10s %9s %12s %9s %12s %9s\n", "pair", "position", "+-", "xi", "+-",
                  "a", "+-", "b", "+-");
    o << line;
    for (std::size_t j = 0; j < id.pairs.size(); ++j) {
        const auto& p = id.pairs[j];
        // The strings behind the c_str() calls are temporaries that live until the end of this
        // statement, which is long enough for snprintf but not for keeping the pointers.
        std::snprintf(line, sizeof line, "%-5zu %13s %9s %10s %9s %12s %9s %12s %9s\n", j + 1, g(p.position).c_str(),
                      pm(p.position_stderr).c_str(), g(p.xi, 5).c_str(), pm(p.xi_stderr).c_str(), g(p.a).c_str(),
                      pm(p.a_stderr).c_str(), g(p.b).c_str(), pm(p.b_stderr).c_str());
        o << line;
    }
    if (!id.poles.empty()) {
        // The two empty strings take up the widths of xi and its error, so that a pole's amplitude
        // stands under the pairs' a.
        std::snprintf(line, sizeof line, "%-5s %13s %9s %10s %9s %12s %9s\n", "pole", "position", "+-", "", "", "a",
                      "+-");
        o << line;
        for (std::size_t q = 0; q < id.poles.size(); ++q) {
            const auto& p = id.poles[q];
            std::snprintf(line, sizeof line, "%-5zu %13s %9s %10s %9s %12s %9s\n", q + 1, g(p.position).c_str(),
                          pm(p.position_stderr).c_str(), "", "", g(p.a).c_str(), pm(p.a_stderr).c_str());
            o << line;
        }
    }
    // A term is either a mode beyond the points, held as a pair or a pole, or a linear term with
    // only an amplitude. The mode is looked for first, since amplitude, form and at are printed
    // only without one. Any form but "s_lo/s" is printed as s/s_hi, so a new form needs a branch
    // of its own.
    for (const auto& t : id.out_of_band) {
        o << (t.kind == "drift" ? "drift term (not a mode): " : "out-of-band term (" + t.kind + ", not a mode): ");
        if (t.pair)
            o << "a pair at s = " << g(t.pair->position) << " +- " << pm(t.pair->position_stderr) << ", xi "
              << g(t.pair->xi, 5) << ", a " << g(t.pair->a) << ", b " << g(t.pair->b) << "\n";
        else if (t.pole)
            o << "a real pole at s = " << g(t.pole->position) << " +- " << pm(t.pole->position_stderr) << ", a "
              << g(t.pole->a) << "\n";
        else if (t.kind == "drift")
            o << g(t.amplitude) << " +- " << pm(t.amplitude_stderr) << " x log10(s/s_lo) (s_lo = " << g(t.at) << ")\n";
        else
            o << g(t.amplitude) << " +- " << pm(t.amplitude_stderr) << (t.form == "s_lo/s" ? " x s_lo/s" : " x s/s_hi")
              << " (s_" << (t.form == "s_lo/s" ? "lo" : "hi") << " = " << g(t.at) << ")\n";
    }
    o << "constant: " << g(id.constant) << " +- " << pm(id.constant_stderr) << "\n";
    // Under weights the noise is a factor of each point's sigma, not a value in the units of y,
    // hence the suffix.
    o << "chi2: " << g(id.chi2) << " on " << id.points
      << " points; reduced chi2: " << (id.reduced_chi2 ? g(*id.reduced_chi2) : std::string("-"))
      << "; noise (from the curve): " << g(id.noise, 4) << (id.weights == "none" ? "" : " sigma") << "\n";
    // These tests rest on the words prepare() puts in id.weights. Any word other than "none" and
    // "column" is described as 1/|y|.
    if (id.weights != "none")
        o << "weights: " << (id.weights == "column" ? "1/sigma (the curve's standard-deviation column)" : "1/|y|")
          << "; the standard errors scaled by the reduced chi2\n";
    // rho is ln s, so its exponential is the position. The inactive modes are listed too, though
    // prepare() did not subtract them.
    for (const auto& k : id.known)
        o << "known mode: multiplicity " << k.mult << ", position " << g(std::exp(k.rho))
          << (k.mult < 0 ? " (inactive)" : "") << "\n";
    for (const auto& st : id.steps) o << "step " << st.name << ": " << st.verdict << "\n";
    for (const auto& n : id.notes) o << "note: " << n << "\n";
    for (const auto& r : id.reasons) o << "reason: " << r << "\n";
    return o.str();
}

// Builds the whole object in memory and leaves writing it to the caller. A double that is not
// finite is held as such, but the library writes it as null.
nlohmann::json to_json(const Identification& id) {
    nlohmann::json j;
    j["program"] = "polident";
    j["version"] = POLFIT_VERSION;
    j["curve"] = id.curve;
    j["layout"] = id.layout;
    nlohmann::json pairs = nlohmann::json::array();
    for (const auto& p : id.pairs) pairs.push_back(pair_json(p));
    // The assignment copies, so the local arrays of pairs and poles remain for the merge by
    // position below.
    j["pairs"] = pairs;
    nlohmann::json poles = nlohmann::json::array();
    for (const auto& p : id.poles) poles.push_back(pole_json(p));
    j["poles"] = poles;
    // Every mode, pairs and real poles, by position.
    nlohmann::json modes = nlohmann::json::array();
    // Merges two lists that must each be sorted by position already. Pairs at 2 and 30 with a pole
    // at 5 give pair, pole, pair; at equal positions the pair goes first.
    std::size_t i = 0, q = 0;
    while (i < pairs.size() || q < poles.size()) {
        // The end of the poles is tested before poles[q] is read. Once the pairs are used up, the
        // second half is false and a pole is taken.
        const bool pair = q == poles.size() || (i < pairs.size() && id.pairs[i].position <= id.poles[q].position);
        // A copy, so that "kind" is added to the entry in "modes" and not to the one it came from.
        nlohmann::json mode = pair ? pairs[i++] : poles[q++];
        mode["kind"] = pair ? "pair" : "real pole";
        modes.push_back(mode);
    }
    j["modes"] = modes;
    nlohmann::json terms = nlohmann::json::array();
    for (const auto& t : id.out_of_band) {
        // These entries stay out of "modes", even those that hold a pair or a pole. Which keys
        // follow tells the reader what the term is: those of a mode, or "amplitude" and "at".
        nlohmann::json e = {{"kind", t.kind}, {"form", t.form}};
        if (t.pair) {
            e.update(pair_json(*t.pair));
        } else if (t.pole) {
            e.update(pole_json(*t.pole));
        } else {
            e["amplitude"] = t.amplitude;
            e["amplitude_stderr"] = opt(t.amplitude_stderr);
            e["at"] = t.at;
        }
        terms.push_back(e);
    }
    j["out_of_band"] = terms;
    j["weights"] = id.weights;
    j["stderr_scaling"] = "reduced chi2";
    j["constant"] = id.constant;
    j["constant_stderr"] = opt(id.constant_stderr);
    j["chi2"] = id.chi2;
    j["points"] = id.points;
    j["points_read"] = id.points_read;
    j["thinned"] = id.thinned;
    j["reduced_chi2"] = opt(id.reduced_chi2);
    j["noise"] = id.noise;
    j["noise_floor"] = id.noise_floor;
    // Points are numbered from 1 in the output: index 0 is written as point 1.
    nlohmann::json outliers = nlohmann::json::array();
    for (const auto& o : id.outliers)
        outliers.push_back({{"point", o.index + 1}, {"s", o.s}, {"y", o.y}, {"deviations", o.deviations}});
    j["outliers"] = outliers;
    j["residual_runs_z"] = id.runs_z;
    j["pairs_chosen_by"] = id.pairs_chosen_by;
    j["count_reason"] = id.count_reason;
    // Both arrays are filled in one pass from the same list of modes, so entry n of "stability"
    // and entry n of "count_trials" describe the same trial.
    nlohmann::json trials = nlohmann::json::array();
    nlohmann::json stability = nlohmann::json::array();
    for (const auto& t : id.trials) {
        nlohmann::json mlist = nlohmann::json::array();
        for (const auto& m : t.modes) {
            nlohmann::json e = {
                {"kind", m.pair ? "pair" : "real pole"}, {"position", m.position}, {"stable", m.stable}};
            // Left out for a real pole, so a reader must look at "kind" before asking for it.
            if (m.pair) e["xi"] = m.xi;
            mlist.push_back(e);
        }
        trials.push_back({{"pairs", t.pairs},
                          {"poles", t.poles},
                          {"lower", t.lower},
                          {"upper", t.upper},
                          {"drift", t.drift},
                          {"added", t.added},
                          {"taken", t.road},
                          {"chi2", t.chi2},
                          {"reduced_chi2", t.reduced_chi2},
                          {"bic", t.bic},
                          {"positions", t.positions},
                          {"dampings", t.dampings},
                          {"modes", mlist}});
        // The count is of modes alone: two pairs and one pole give 3, whatever out-of-band or
        // drift terms the trial had.
        stability.push_back({{"modes_count", t.pairs + t.poles}, {"taken", t.road}, {"modes", mlist}});
    }
    j["stability"] = stability;
    j["count_trials"] = trials;
    nlohmann::json known = nlohmann::json::array();
    for (const auto& k : id.known)
        known.push_back({{"mult", k.mult}, {"rho", k.rho}, {"xi", k.xi}, {"a", k.a}, {"b", k.b}});
    j["known_modes"] = known;
    nlohmann::json steps = nlohmann::json::array();
    for (const auto& s : id.steps)
        steps.push_back({{"name", s.name},
                         {"program", s.program},
                         {"status", s.status},
                         {"verdict", s.verdict},
                         {"reasons", s.reasons},
                         {"chi2", s.chi2}});
    j["steps"] = steps;
    // The cast is there because to_string of a double would write 1e-2.000000 instead of 1e-2. It
    // drops any fraction, so s0_log10 must be a whole number: 1.7 would come out as 1e1.
    j["steps_abscissa"] = "s / 1e" + std::to_string(static_cast<int>(id.s0_log10));
    j["notes"] = id.notes;
    j["verdict"] = verdict_words(id.verdict);
    j["reasons"] = id.reasons;
    return j;
}

}  // namespace ident
