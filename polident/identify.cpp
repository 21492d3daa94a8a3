#include "identify.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <numeric>
#include <stdexcept>

#include "constants.h"
#include "errors.h"
#include "text.h"

namespace polident {
namespace {

constexpr double kLn10 = std::numbers::ln10;
// pf::kC10, ln 10 rounded to single precision: the classic programs turn
// log10 s into their log-abscissa t with it, so the steps' positions are on
// that scale. pf::kMaxPoints: the points polfitn0's curve arrays hold.
using pf::kC10;
// Each run of the joint step is one iteration from the last run's result:
// the in-process values are already at the optimum, and a run's trace and
// files take most of its time. After polfit2 runs (--pairs-first) the
// start is not the joint optimum: five iterations.
constexpr int kJointIterations = 1, kJointIterationsAfterPairs = 5;
constexpr int kJointRuns = 3;         // runs until the results file no longer changes
constexpr double kNoiseFactor = 1.5;  // reduced CHI2 at most this times the noise variance
constexpr double kBicMargin = 10;     // one more pair must lower the BIC by this much
constexpr double kRunsLimit = -4;     // residual sign runs, in standard deviations
constexpr double kMaxRelPosition = 0.05, kMaxRelDamping = 0.3;
constexpr int kMaxPairs = 8;  // the largest count tried when choosing

double known_term(const KnownMode& m, double s) {
    const double u = s / std::exp(m.rho);
    if (std::abs(m.mult) == 1) return m.a / (u + 1);
    return (m.a * u + m.b) / (u * u + 2 * m.xi * u + 1);
}

// Indices of at most `cap` points spread evenly in log s.
std::vector<std::size_t> thin(const std::vector<double>& s, std::size_t cap) {
    std::vector<std::size_t> idx;
    const double lo = std::log(s.front()), hi = std::log(s.back());
    std::size_t j = 0;
    for (std::size_t t = 0; t < cap; ++t) {
        const double target = lo + (hi - lo) * static_cast<double>(t) / static_cast<double>(cap - 1);
        while (j + 1 < s.size() && std::fabs(std::log(s[j + 1]) - target) <= std::fabs(std::log(s[j]) - target)) ++j;
        if (idx.empty() || idx.back() != j) idx.push_back(j);
    }
    return idx;
}

std::string step_name(int n, const std::string& program, const std::string& what) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return std::string(buf) + "-" + program + "-" + what;
}

// The mode list of a step: the known modes, then the given pairs, all on
// the steps' scale.
std::string step_modes(const std::vector<KnownMode>& known, const std::vector<Pair>& pairs) {
    return modes_text(known, pairs, "number of entries (rho of s/S0)",
                      [](std::size_t) { return std::string("another pair, subtracted"); });
}

// The inputs of a polfitn0 run on the scaled curve, started (IFLAG = 2)
// from the positions, dampings and numerator TQ of resu.idn.
std::vector<StepFile> polfitn0_inputs(const std::vector<double>& x10, const std::vector<double>& y,
                                      const std::vector<Pair>& start, const std::vector<KnownMode>& known, int niter) {
    std::string idn = std::to_string(start.size()) + "            IPP: pairs of poles\n";
    idn += std::to_string(niter) + "            NITER\n";
    idn += num(x10.front() - 0.01) + " " + num(x10.back() + 0.01) + "   XMIN XMAX: the whole curve (log10 of s/S0)\n";
    for (std::size_t k = 0; k < start.size(); ++k) {
        const double c = start[k].lw / kLn10;
        idn += num(c - 0.5) + " " + num(c + 0.5) + " 2   pair " + std::to_string(k + 1) +
               ": position interval (log10 of s/S0), position and damping fitted\n";
    }
    idn += "2            IFLAG: start values from resu.idn\n";
    // Nine digits, as polfitn0 writes them: a start at its optimum is then
    // already a run that gives the same files again.
    std::string resu;
    for (const auto& p : start) resu += fmt(p.lw, 9) + " ";
    resu += "   rho\n";
    for (const auto& p : start) resu += fmt(p.xi, 9) + " ";
    resu += "   xi\n";
    for (double q : amplitudes_to_tq(start)) resu += fmt(q, 9) + " ";
    resu += "   amplitudes\n";
    std::string dat = std::to_string(x10.size()) + "   Nombre de points\n";
    for (std::size_t i = 0; i < x10.size(); ++i) dat += num(x10[i]) + " " + num(y[i]) + "\n";
    const std::string modes = step_modes(known, {});
    // start.resu.idn keeps the start values: resu.idn is replaced by each run.
    return {{"input.idn", idn}, {"resu.idn", resu}, {"id.dat", dat}, {"modes.id", modes}, {"start.resu.idn", resu}};
}

// The inputs of a polfit2 run on one pair: the points within 1.2 decades of
// it, the other pairs subtracted, started (IFLAG = 1) from its position and
// damping; the program sets the amplitudes and the constant from the curve.
std::vector<StepFile> polfit2_inputs(const std::vector<double>& w, const std::vector<double>& y, const Pair& pair,
                                     const std::vector<Pair>& others, const std::vector<KnownMode>& known) {
    const double lo = std::max(pair.lw - 1.2 * kLn10, std::log(w.front()));
    const double hi = std::min(pair.lw + 1.2 * kLn10, std::log(w.back()));
    std::string id2 = "5            Nump: fit TA, TB, TC, TRHO and TXI\n10           NITER\n";
    id2 += num(lo) + "   XMIN (ln of s/S0)\n" + num(hi) +
           "   XMAX\n1            IFLAG: start TRHO, TXI from fstappr.id2\n";
    const std::string fst = num(pair.lw) + "   TRHO\n" + num(pair.xi) + "   TXI\n";
    std::string cpl = std::to_string(w.size()) + "   npts (abscissa s/S0)\n";
    for (std::size_t i = 0; i < w.size(); ++i) cpl += num(w[i]) + " " + num(y[i]) + "\n";
    return {{"input.id2", id2}, {"fstappr.id2", fst}, {"cpl.dat", cpl}, {"modes.id", step_modes(known, others)}};
}

std::vector<std::string> polfitn0_names(std::size_t k) {
    std::vector<std::string> names;
    for (std::size_t j = 1; j <= 2 * k; ++j) names.push_back("TQ(" + std::to_string(j) + ")");
    for (std::size_t j = 1; j <= k; ++j) names.push_back("TRHO(" + std::to_string(j) + ")");
    for (std::size_t j = 1; j <= k; ++j) names.push_back("TXI(" + std::to_string(j) + ")");
    names.push_back("TC");
    return names;
}

// a and b of every pair, and their standard errors through the split of TQ.
void split_amplitudes(const RunSummary& run, std::size_t k, std::vector<Pair>& pairs,
                      std::vector<std::optional<double>>& a_se, std::vector<std::optional<double>>& b_se) {
    const auto names = polfitn0_names(k);
    const std::size_t n = names.size();
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = run.parameters[i].value;
    auto split = [&](const std::vector<double>& p, std::vector<Pair>& out) {
        out.assign(k, Pair{});
        for (std::size_t j = 0; j < k; ++j) {
            out[j].lw = p[2 * k + j];
            out[j].xi = p[3 * k + j];
        }
        return tq_to_amplitudes(std::span<const double>(p.data(), 2 * k), out);
    };
    if (!split(v, pairs)) throw std::runtime_error("the pairs do not split: two pairs coincide");
    a_se.assign(k, std::nullopt);
    b_se.assign(k, std::nullopt);
    if (run.covariance.size() != n * n || !run.reduced_chi2) return;
    // Jacobian of (a_j, b_j) over the fit vector by central differences.
    std::vector<double> jac(2 * k * n, 0.0);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double var = run.covariance[i * n + i] * *run.reduced_chi2;
        const double h = std::max(1e-7 * std::fabs(v[i]), 1e-3 * std::sqrt(std::max(var, 0.0)));
        if (!(h > 0)) continue;
        auto up = v, dn = v;
        up[i] += h;
        dn[i] -= h;
        std::vector<Pair> pu, pd;
        if (!split(up, pu) || !split(dn, pd)) return;
        for (std::size_t j = 0; j < k; ++j) {
            jac[(2 * j) * n + i] = (pu[j].a - pd[j].a) / (2 * h);
            jac[(2 * j + 1) * n + i] = (pu[j].b - pd[j].b) / (2 * h);
        }
    }
    for (std::size_t r = 0; r < 2 * k; ++r) {
        double s = 0;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t q = 0; q < n; ++q) s += jac[r * n + i] * run.covariance[i * n + q] * jac[r * n + q];
        s *= *run.reduced_chi2;
        if (s >= 0) (r % 2 == 0 ? a_se : b_se)[r / 2] = std::sqrt(s);
    }
}

}  // namespace

Identification identify(const Curve& curve, const std::vector<KnownMode>& known, const Settings& set,
                        const Programs& programs, const std::string& dir, const Progress& progress) {
    Identification id;
    id.curve = curve.file;
    id.layout = curve.layout;
    id.known = known;
    id.points_read = static_cast<int>(curve.s.size());
    if (curve.descending) id.notes.push_back("the points ran from high to low s: they are fitted in increasing s");
    if (curve.reordered) id.notes.push_back("the points were not in order of s: they are fitted sorted by s");
    if (curve.has_sigma)
        id.notes.push_back(
            "the standard deviations of the curve are not used: the classic programs weight every point 1");

    // The window, then the known modes subtracted.
    std::vector<double> s, y;
    for (std::size_t i = 0; i < curve.s.size(); ++i) {
        if (set.lo && curve.s[i] < *set.lo) continue;
        if (set.hi && curve.s[i] > *set.hi) continue;
        s.push_back(curve.s[i]);
        y.push_back(curve.y[i]);
    }
    if (s.size() < 8 || s.front() == s.back())
        throw std::invalid_argument(curve.file + ": the window holds " + std::to_string(s.size()) +
                                    " point(s) of distinct abscissae too few: at least 8 are needed");
    if (s.size() > static_cast<std::size_t>(pf::kMaxPoints)) {
        const auto idx = thin(s, pf::kMaxPoints);
        std::vector<double> ts, ty;
        for (auto i : idx) {
            ts.push_back(s[i]);
            ty.push_back(y[i]);
        }
        id.notes.push_back("the curve's " + std::to_string(s.size()) +
                           " points in the window were thinned evenly in log s to " + std::to_string(ts.size()) +
                           " (polfitn0 holds " + std::to_string(pf::kMaxPoints) + ")");
        id.thinned = true;
        s.swap(ts);
        y.swap(ty);
    }
    id.points = static_cast<int>(s.size());
    // The steps work on w = s / 10^c, c the centre of the window in decades,
    // with the classic programs' log-abscissa t = log10(w) * C10: the
    // in-process fit uses w = exp(t), so that its optimum is theirs.
    const double c = std::round((std::log10(s.front()) + std::log10(s.back())) / 2);
    id.s0_log10 = c;
    auto to_step = [&](double rho) { return (rho / kLn10 - c) * kC10; };
    auto from_step = [&](double lw) { return (lw / kC10 + c) * kLn10; };
    std::vector<double> x10(s.size()), w(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        x10[i] = std::log10(s[i]) - c;
        w[i] = std::exp(x10[i] * kC10);
    }
    std::vector<KnownMode> known_step = known;
    for (auto& km : known_step) km.rho = to_step(km.rho);
    std::vector<double> ystrip = y;
    for (const auto& km : known_step)
        if (km.mult > 0)
            for (std::size_t i = 0; i < s.size(); ++i) ystrip[i] -= known_term(km, w[i]);
    id.noise = noise_from_differences(ystrip);
    const double m = static_cast<double>(s.size());

    // The count and the start values, in-process.
    Fit start;
    std::vector<Fit> fits;  // fits[k - 1]: the best with k pairs
    std::string count_doubt;
    auto trial = [&](int k) {
        // Each count's fit polished with the dampings free, so that the
        // counts are compared at their optima.
        const Fit f = finish(
            w, ystrip, find_pairs(w, ystrip, k, fits.empty() ? nullptr : &fits.back(), id.noise * id.noise), false);
        fits.push_back(f);
        CountTrial t;
        t.pairs = k;
        t.chi2 = f.chi2;
        const double dof = m - (4 * k + 1);
        t.reduced_chi2 = dof > 0 ? f.chi2 / dof : INFINITY;
        t.bic = m * std::log(std::max(f.chi2, 1e-300) / m) + (4 * k + 1) * std::log(m);
        for (const auto& p : f.pairs) {
            t.positions.push_back(std::exp(from_step(p.lw)));
            t.dampings.push_back(p.xi);
        }
        id.trials.push_back(t);
        return f;
    };
    if (set.pairs > 0) {
        // The counts below the given one seed its starts.
        for (int k = 1; k < set.pairs; ++k) trial(k);
        id.trials.clear();
        start = trial(set.pairs);
        id.pairs_chosen_by = "given";
        id.count_reason = std::to_string(set.pairs) + " pair(s) given with --pairs";
    } else {
        const double limit = kNoiseFactor * id.noise * id.noise;
        const int kmax = std::min(kMaxPairs, static_cast<int>((m - 2) / 8));
        int chosen = 0;
        for (int k = 1; k <= kmax; ++k) {
            trial(k);
            const auto& t = id.trials.back();
            if (chosen == 0 && t.reduced_chi2 <= limit) chosen = k;
            if (chosen != 0 && k >= chosen + 1) {
                // One more pair is kept only when it lowers the BIC clearly.
                if (id.trials[k - 1].bic < id.trials[chosen - 1].bic - kBicMargin) {
                    chosen = k;
                } else {
                    break;
                }
            }
        }
        if (chosen != 0) {
            id.pairs_chosen_by = "noise level";
            const auto& t = id.trials[chosen - 1];
            id.count_reason = std::to_string(chosen) + " pair(s): the smallest count whose residual RMS (" +
                              fmt(std::sqrt(t.reduced_chi2)) + ") reaches the noise estimated from the curve (" +
                              fmt(id.noise) + ", allowed " + fmt(std::sqrt(kNoiseFactor)) + " times it)";
            if (chosen < static_cast<int>(id.trials.size())) {
                const double gain = t.bic - id.trials[chosen].bic;
                id.count_reason += "; with " + std::to_string(chosen + 1) + " pairs the BIC changes by " +
                                   fmt(-gain, 3) + " (one more pair is kept when it lowers the BIC by " +
                                   fmt(kBicMargin, 3) + " or more)";
                // One more pair fits better, though not clearly: the count is uncertain.
                if (gain > 0)
                    count_doubt = "the count is uncertain: " + std::to_string(chosen + 1) +
                                  " pairs fit the curve better than " + std::to_string(chosen) + " (BIC lower by " +
                                  fmt(gain, 3) + "), though not clearly";
            }
        } else {
            chosen = 1;
            for (const auto& t : id.trials)
                if (t.bic < id.trials[chosen - 1].bic) chosen = t.pairs;
            id.pairs_chosen_by = "BIC";
            id.count_reason = std::to_string(chosen) + " pair(s): no count up to " + std::to_string(kmax) +
                              " reaches the noise estimated from the curve (" + fmt(id.noise) +
                              "); the count of least BIC";
        }
        start = fits[chosen - 1];
    }
    start = finish(w, ystrip, start);
    if (!start.ok) {
        id.verdict = "not identified";
        id.reasons.push_back("no start values could be found for " + std::to_string(id.trials.back().pairs) +
                             " pair(s)");
        id.status = kStatusNotIdentified;
        return id;
    }
    const std::size_t k = start.pairs.size();

    Fit final_fit = start;
    std::vector<std::optional<double>> rho_se(k), xi_se(k), a_se(k), b_se(k);
    std::optional<double> c_se;
    int dof_params = static_cast<int>(4 * k + 1);
    if (!set.starts_only) {
        const int c10 = static_cast<int>(c);
        run_step_note(dir + "/steps",
                      "Each folder is one run of a classic program, started there without arguments:\n"
                      "running the program again in the folder gives the same files.\n"
                      "The runs work on the scaled abscissa s/1e" +
                          std::to_string(c10) + ": cpl.dat holds s/1e" + std::to_string(c10) + ", id.dat log10(s) - (" +
                          std::to_string(c10) + "),\nand every rho is the classic programs' log-abscissa of s_k/1e" +
                          std::to_string(c10) + ", log10(s_k/1e" + std::to_string(c10) +
                          ") * 2.3025851249694824\n(ln 10 in single precision, as "
                          "they convert id.dat).\n"
                          "A joint polfitn0 step runs one iteration at a time, again from its own result\n"
                          "until resu.idn no longer changes (at most three runs); the run from the start\n"
                          "values is kept in first-run/ when it was not already such a run.\n");
    }
    if (!set.starts_only && set.pairs_first) {
        // Each pair by polfit2 with the others subtracted; a converged run
        // replaces the pair's start values.
        for (std::size_t j = 0; j < k; ++j) {
            std::vector<Pair> others;
            for (std::size_t q = 0; q < k; ++q)
                if (q != j) others.push_back(start.pairs[q]);
            StepRecord rec;
            rec.name = step_name(static_cast<int>(id.steps.size()) + 1, "polfit2", "pair" + std::to_string(j + 1));
            rec.program = "polfit2";
            const std::string sdir = dir + "/steps/" + rec.name;
            rec.status = run_step(programs, sdir, "polfit2", polfit2_inputs(w, y, start.pairs[j], others, known_step));
            if (rec.status != pf::kStatusOk) {
                rec.verdict = "polfit2 ended with status " + std::to_string(rec.status);
                id.steps.push_back(rec);
                progress(rec.name, rec.verdict);
                id.verdict = "not identified";
                id.reasons.push_back("step " + rec.name + ": " + rec.verdict + " (see " + sdir + "/stderr.txt)");
                id.status = rec.status == pf::kStatusOutput ? pf::kStatusOutput : kStatusNotIdentified;
                return id;
            }
            try {
                const auto run = read_run(sdir, "polfit2", {"TA", "TB", "TC", "TRHO", "TXI"});
                rec.verdict = run.verdict;
                rec.reasons = run.reasons;
                rec.chi2 = run.chi2;
                if (run.verdict == "converged")
                    start.pairs[j] = {run.find("TRHO")->value, run.find("TXI")->value, run.find("TA")->value,
                                      run.find("TB")->value};
                else
                    for (const auto& r : run.reasons)
                        id.reasons.push_back("step " + rec.name + " " + run.verdict + ": " + r);
            } catch (const std::exception& e) {
                rec.verdict = "unreadable";
                id.reasons.push_back("step " + rec.name + ": " + e.what());
            }
            id.steps.push_back(rec);
            progress(rec.name, rec.verdict + (rec.reasons.empty() ? "" : ": " + rec.reasons.front()));
        }
        std::sort(start.pairs.begin(), start.pairs.end(), [](const Pair& a, const Pair& b) { return a.lw < b.lw; });
    }
    if (!set.starts_only) {
        // The joint fit of every pair by polfitn0, started from the in-process
        // values, run again from its own result until its results file no
        // longer changes: the folder then holds a run that gives the same
        // files when it is run again there. The first run, when it was not
        // already such a run, is kept in first-run/.
        const std::string name = step_name(static_cast<int>(id.steps.size()) + 1, "polfitn0", "joint");
        const std::string sdir = dir + "/steps/" + name;
        StepRecord rec;
        rec.name = name;
        rec.program = "polfitn0";
        auto fail_step = [&](const std::string& why, int status) {
            rec.verdict = why;
            id.steps.push_back(rec);
            progress(name, why);
            id.verdict = "not identified";
            id.reasons.push_back("step " + name + ": " + why);
            id.status = status;
            return id;
        };
        const auto names = polfitn0_names(k);
        auto files = polfitn0_inputs(x10, y, start.pairs, known_step,
                                     set.pairs_first ? kJointIterationsAfterPairs : kJointIterations);
        std::vector<double> before;
        for (const auto& f : files)
            if (f.name == "resu.idn") before = numbers_in(f.content);
        // A pair pushed far outside the points can leave no finite numerator.
        if (before.size() != 4 * k ||
            !std::all_of(before.begin(), before.end(), [](double v) { return std::isfinite(v); })) {
            id.verdict = "not identified";
            id.reasons.push_back("the start values found for " + std::to_string(k) + " pair(s) are not finite");
            id.status = kStatusNotIdentified;
            return id;
        }
        RunSummary first;
        bool fixed = false;
        int runs = 0;
        for (int run_no = 0; run_no < kJointRuns && !fixed; ++run_no, ++runs) {
            if (run_no == 1) {
                // Keep the run from the start values.
                std::error_code ec;
                std::filesystem::create_directories(sdir + "/first-run", ec);
                for (const auto& e : std::filesystem::directory_iterator(sdir, ec))
                    if (e.is_regular_file())
                        std::filesystem::copy_file(e.path(), sdir + "/first-run/" + e.path().filename().string(),
                                                   std::filesystem::copy_options::overwrite_existing, ec);
                if (ec) throw pf::OutputError(sdir + "/first-run: cannot keep the first run: " + ec.message());
            }
            rec.status = run_step(programs, sdir, "polfitn0", run_no == 0 ? files : std::vector<StepFile>{});
            if (rec.status != pf::kStatusOk)
                return fail_step(
                    "polfitn0 ended with status " + std::to_string(rec.status) + " (see " + sdir + "/stderr.txt)",
                    rec.status == pf::kStatusOutput ? pf::kStatusOutput : kStatusNotIdentified);
            std::vector<double> after;
            try {
                if (run_no == 0) first = read_run(sdir, "polfitn0", names);
                after = numbers_in(file_text(sdir + "/resu.idn"));
            } catch (const std::exception& e) {
                return fail_step(e.what(), kStatusNotIdentified);
            }
            fixed = after == before;
            before = after;
        }
        if (!fixed)
            id.reasons.push_back("step " + name + ": the results file still changes when polfitn0 runs again from it");
        // After one run the folder holds the first run's summary, already read.
        RunSummary run = first;
        if (runs > 1) {
            try {
                run = read_run(sdir, "polfitn0", names);
            } catch (const std::exception& e) {
                return fail_step(e.what(), kStatusNotIdentified);
            }
        }
        // The first run from the start values tells whether the fit converged;
        // the last, from its own result, gives the values and their errors.
        if (first.verdict != "converged") {
            run.verdict = first.verdict;
            run.reasons = first.reasons;
        }
        rec.verdict = run.verdict;
        rec.reasons = run.reasons;
        rec.chi2 = first.chi2;
        if (runs > 1) rec.chi2.insert(rec.chi2.end(), run.chi2.begin(), run.chi2.end());
        id.steps.push_back(rec);
        progress(name, run.verdict + (run.reasons.empty() ? "" : ": " + run.reasons.front()));
        if (run.verdict != "converged")
            for (const auto& r : run.reasons) id.reasons.push_back("step " + name + " " + run.verdict + ": " + r);
        std::vector<Pair> pairs;
        try {
            split_amplitudes(run, k, pairs, a_se, b_se);
        } catch (const std::exception& e) {
            id.verdict = "not identified";
            id.reasons.push_back(std::string("step ") + name + ": " + e.what());
            id.status = kStatusNotIdentified;
            return id;
        }
        final_fit.pairs = pairs;
        final_fit.c = run.parameters.back().value;
        c_se = run.parameters.back().stderr_value;
        for (std::size_t j = 0; j < k; ++j) {
            rho_se[j] = run.parameters[2 * k + j].stderr_value;
            xi_se[j] = run.parameters[3 * k + j].stderr_value;
        }
        dof_params = static_cast<int>(names.size());
    }

    // Results in the abscissa's own unit.
    std::vector<double> resid(s.size());
    id.contributions.assign(k, std::vector<double>(s.size()));
    id.s = s;
    id.y = y;
    id.model.resize(s.size());
    id.chi2 = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        double mod = final_fit.c;
        for (std::size_t j = 0; j < k; ++j) {
            id.contributions[j][i] = pair_term(final_fit.pairs[j], w[i]);
            mod += id.contributions[j][i];
        }
        for (const auto& km : known)
            if (km.mult > 0) mod += known_term(km, s[i]);
        id.model[i] = mod;
        resid[i] = y[i] - mod;
        id.chi2 += resid[i] * resid[i];
    }
    if (id.points > dof_params) id.reduced_chi2 = id.chi2 / (id.points - dof_params);
    id.runs_z = runs_z(resid);
    id.constant = final_fit.c;
    id.constant_stderr = c_se;
    for (std::size_t j = 0; j < k; ++j) {
        const auto& p = final_fit.pairs[j];
        PairResult r;
        r.rho = from_step(p.lw);
        r.position = std::exp(r.rho);
        r.xi = p.xi;
        r.a = p.a;
        r.b = p.b;
        if (rho_se[j]) {
            r.rho_stderr = *rho_se[j] * (kLn10 / kC10);
            r.position_stderr = r.position * *r.rho_stderr;
        }
        r.xi_stderr = xi_se[j];
        r.a_stderr = a_se[j];
        r.b_stderr = b_se[j];
        id.pairs.push_back(r);
    }

    // The verdict.
    if (!count_doubt.empty()) id.reasons.push_back(count_doubt);
    const double limit = kNoiseFactor * id.noise * id.noise;
    if (id.reduced_chi2 && *id.reduced_chi2 > limit)
        id.reasons.push_back("the residual RMS " + fmt(std::sqrt(*id.reduced_chi2)) +
                             " is above the noise estimated from the curve (" + fmt(id.noise) + ")");
    if (id.runs_z < kRunsLimit)
        id.reasons.push_back("the residuals are structured (their signs change in runs " + fmt(-id.runs_z, 3) +
                             " standard deviations too few): a mode is missing or misfitted");
    const double lo = std::log(s.front()), hi = std::log(s.back());
    for (std::size_t j = 0; j < k; ++j) {
        const auto& p = id.pairs[j];
        const std::string who = "pair " + std::to_string(j + 1) + " (s = " + fmt(p.position) + ")";
        double big = 0;
        for (double v : id.contributions[j]) big = std::max(big, std::fabs(v));
        if (!(p.xi > 1e-3)) id.reasons.push_back(who + " collapsed: its damping is " + fmt(p.xi));
        // A damping of 1 or more makes the pair two real poles: it stands for
        // something else than one pair of complex poles (often two pairs).
        if (p.xi >= 1)
            id.reasons.push_back(who + " is overdamped (xi = " + fmt(p.xi) +
                                 "): two real poles, not a pair of complex poles; the curve may hold more pairs");
        if (big < 3 * id.noise)
            id.reasons.push_back(who + " contributes at most " + fmt(big) + ", less than 3 times the noise");
        if (p.rho < lo - 0.5 * kLn10 || p.rho > hi + 0.5 * kLn10)
            id.reasons.push_back(who + " lies more than half a decade outside the fitted points");
        if (j + 1 < k && id.pairs[j + 1].rho - p.rho < 0.1 * kLn10)
            id.reasons.push_back(who + " and pair " + std::to_string(j + 2) + " are less than 0.1 decade apart");
        if (!set.starts_only) {
            if (!p.rho_stderr || !p.xi_stderr) {
                id.reasons.push_back(who + " has no standard error");
            } else {
                if (*p.rho_stderr > kMaxRelPosition)
                    id.reasons.push_back(who + " is poorly determined: position within " + fmt(100 * *p.rho_stderr, 2) +
                                         " % (one standard error)");
                if (*p.xi_stderr > kMaxRelDamping * p.xi)
                    id.reasons.push_back(who + " is poorly determined: damping within " +
                                         fmt(100 * *p.xi_stderr / p.xi, 2) + " % (one standard error)");
            }
        }
    }
    id.verdict = id.reasons.empty() ? "identified" : "not identified";
    id.status = id.reasons.empty() ? pf::kStatusOk : kStatusNotIdentified;
    return id;
}

}  // namespace polident
