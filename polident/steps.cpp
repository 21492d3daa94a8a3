#include "steps.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "errors.h"
#include "modes_file.h"
#include "noise.h"
#include "rules.h"
#include "split.h"
#include "text.h"

namespace polident {
namespace {

using ident::Fit;
using ident::kLn10;
using ident::KnownMode;
using ident::Pair;
using ident::StepRecord;

// Each run of the joint step is one iteration from the last run's result:
// the in-process values are already at the optimum, and a run's trace and
// files take most of its time. After polfit2 runs (--pairs-first) the
// start is not the joint optimum: five iterations.
constexpr int kJointIterations = 1, kJointIterationsAfterPairs = 5;
// Runs of the joint step until its results file no longer changes; after a
// run that repeats an earlier results file (a cycle in the last digits) the
// runs take four times the iterations (at most kMaxJointIterations).
constexpr int kJointRuns = 8, kMaxJointIterations = 16;
std::string step_name(int n, const std::string& program, const std::string& what) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return std::string(buf) + "-" + program + "-" + what;
}

// The mode list of a step: the known modes, then the given pairs, all on
// the steps' scale.
std::string step_modes(const std::vector<KnownMode>& known, const std::vector<Pair>& pairs) {
    std::vector<ModeEntry> entries;
    for (const auto& p : pairs) entries.push_back({{2, p.lw, p.xi, p.a, p.b}, "another pair, subtracted"});
    return modes_text(known, entries, "number of entries (rho of s/S0)");
}

// The inputs of a polfitn0 run on the scaled curve, started (IFLAG = 2)
// from the positions, dampings and numerator TQ of resu.idn.
std::vector<StepFile> polfitn0_inputs(const std::vector<double>& x10, const std::vector<double>& y,
                                      const std::vector<Pair>& start, const std::vector<KnownMode>& known, int niter,
                                      double xmin = NAN, double xmax = NAN) {
    std::string idn = std::to_string(start.size()) + "            IPP: pairs of poles\n";
    idn += std::to_string(niter) + "            NITER\n";
    if (std::isnan(xmin))
        idn +=
            num(x10.front() - 0.01) + " " + num(x10.back() + 0.01) + "   XMIN XMAX: the whole curve (log10 of s/S0)\n";
    else
        idn += num(xmin) + " " + num(xmax) + "   XMIN XMAX: the pairs' part of the curve (log10 of s/S0)\n";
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
    std::vector<double> v;
    for (const auto& p : run.parameters) v.push_back(p.value);
    SplitPairs split = split_pairs(v, run.covariance, run.reduced_chi2, polfitn0_pairs(all_fitted(k)));
    pairs = std::move(split.pairs);
    a_se = std::move(split.a_se);
    b_se = std::move(split.b_se);
}

// Whether every value of b is a of the same length within one unit of its
// ninth significant digit: a change the results file's digits cannot tell
// from rounding.
bool within_last_digit(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double big = std::max(std::fabs(a[i]), std::fabs(b[i]));
        if (big == 0) continue;
        const double unit = std::pow(10.0, std::floor(std::log10(big)) - 8);
        if (!(std::fabs(a[i] - b[i]) <= 1.0000001 * unit)) return false;
    }
    return true;
}

bool all_finite(const std::vector<double>& v) {
    return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

// The abscissa of a step, for readers of its summary (polreport): its
// positions times 10^c are in the curve's unit.
StepFile abscissa_file(double c) {
    const int c10 = static_cast<int>(c);
    return {"abscissa.json", "{\"program\": \"polident\", \"scaled_abscissa\": \"s / 1e" + std::to_string(c10) +
                                 "\", \"log10_factor\": " + std::to_string(c10) + "}\n"};
}

}  // namespace

namespace {

// Marks the identification as failed by its steps: not identified (or an
// output failure) with the reason.
void fail(Result& id, const std::string& reason, int status) {
    id.verdict = ident::Verdict::NotIdentified;
    id.reasons.push_back(reason);
    id.status = status;
}

int step_failure_status(int status) { return status == pf::kStatusOutput ? pf::kStatusOutput : kStatusNotIdentified; }

}  // namespace

// Each pair by polfit2 with the others subtracted; a converged run
// replaces the pair's start values. False when a step failed (id says why).
bool run_pair_steps(const ident::Problem& problem, const Programs& programs, const std::string& dir,
                    const Progress& progress, Fit& start, Result& id) {
    const ident::Points& p = problem.fitted;
    const auto& known_step = problem.known_step;
    const std::size_t k = start.pairs.size();
    for (std::size_t j = 0; j < k; ++j) {
        std::vector<Pair> others;
        for (std::size_t q = 0; q < k; ++q)
            if (q != j) others.push_back(start.pairs[q]);
        StepRecord rec;
        rec.name = step_name(static_cast<int>(id.steps.size()) + 1, "polfit2", "pair" + std::to_string(j + 1));
        rec.program = "polfit2";
        const std::string sdir = dir + "/steps/" + rec.name;
        auto files = polfit2_inputs(p.w, p.y, start.pairs[j], others, known_step);
        files.push_back(abscissa_file(p.c));
        rec.status = run_step(programs, sdir, "polfit2", files);
        if (rec.status != pf::kStatusOk) {
            rec.verdict = "polfit2 ended with status " + std::to_string(rec.status);
            id.steps.push_back(rec);
            progress(rec.name, rec.verdict);
            fail(id, "step " + rec.name + ": " + rec.verdict + " (see steps/" + rec.name + "/stderr.txt)",
                 step_failure_status(rec.status));
            return false;
        }
        try {
            const auto run = read_run(sdir, "polfit2", {"TA", "TB", "TC", "TRHO", "TXI"});
            rec.verdict = run.verdict;
            rec.reasons = run.reasons;
            rec.chi2 = run.chi2;
            const Pair fitted{run.find("TRHO")->value, run.find("TXI")->value, run.find("TA")->value,
                              run.find("TB")->value};
            const bool finite = std::isfinite(fitted.lw) && std::isfinite(fitted.a) && std::isfinite(fitted.b) &&
                                std::isfinite(fitted.xi) && fitted.xi > 0;
            if (run.verdict == "converged" && finite)
                start.pairs[j] = fitted;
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
    return true;
}

// The joint fit of every pair by polfitn0, started from the in-process
// values, run again from its own result until its results file no longer
// changes: the folder then holds a run that gives the same files when it
// is run again there. The first run, when it was not already such a run,
// is kept in first-run/.
JointResult run_joint_step(const ident::Problem& problem, const Settings& set, const Programs& programs,
                           const std::string& dir, const Progress& progress, const JointTask& task, Result& id,
                           std::vector<std::string>& reasons) {
    const ident::Points& p = problem.fitted;
    const auto& known_step = task.held;
    Fit start;
    start.pairs = task.pairs;
    JointResult out;
    const std::size_t k = start.pairs.size();
    const std::string name = step_name(static_cast<int>(id.steps.size()) + 1, "polfitn0", task.what);
    const std::string sdir = dir + "/steps/" + name;
    StepRecord rec;
    rec.name = name;
    rec.program = "polfitn0";
    // A failure fails the identification when the step gives the answer,
    // and is a reason of the cross-check otherwise.
    auto failed = [&](const std::string& why, int status) {
        if (task.answer || status == pf::kStatusOutput)
            fail(id, "step " + name + ": " + why, status);
        else
            reasons.push_back("step " + name + ": " + why);
    };
    auto fail_step = [&](const std::string& why, int status) {
        rec.verdict = why;
        id.steps.push_back(rec);
        progress(name, why);
        failed(why, status);
        return out;
    };
    const auto names = polfitn0_names(k);
    // A cross-check starts away from its own optimum (another part of the
    // curve, others held): the iterations of a start that is not the
    // optimum, and its last run tells whether it converged.
    const int base_niter = set.pairs_first || !task.answer ? kJointIterationsAfterPairs : kJointIterations;
    int niter = base_niter;
    const std::vector<double>& x10 = task.x10.empty() ? p.x10 : task.x10;
    const double c = std::isnan(task.c) ? p.c : task.c;
    auto files = polfitn0_inputs(x10, task.y, start.pairs, known_step, niter, task.xmin, task.xmax);
    files.push_back(abscissa_file(c));
    std::vector<double> before;
    for (const auto& f : files)
        if (f.name == "resu.idn") before = numbers_in(f.content);
    // Never a start that is not a number, nor a damping a step cannot take.
    const bool dampings_ok =
        std::all_of(start.pairs.begin(), start.pairs.end(), [](const Pair& q) { return q.xi > 0; });
    if (before.size() != 4 * k || !all_finite(before) || !dampings_ok) {
        failed("the start values found for " + std::to_string(k) +
                   " pair(s) are not finite numbers with positive dampings: the curve is not a sum of pairs (a "
                   "step sharper than any pair, or a pair far outside the points?)",
               kStatusNotIdentified);
        return out;
    }
    std::vector<std::vector<double>> seen{before};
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
        std::vector<StepFile> now;
        if (run_no == 0) now = files;
        if (run_no > 0 && niter != base_niter) {
            // After a cycle: the input file with the doubled iterations.
            for (const auto& f : polfitn0_inputs(x10, task.y, start.pairs, known_step, niter, task.xmin, task.xmax))
                if (f.name == "input.idn") now.push_back(f);
        }
        rec.status = run_step(programs, sdir, "polfitn0", now);
        if (rec.status != pf::kStatusOk)
            return fail_step(
                "polfitn0 ended with status " + std::to_string(rec.status) + " (see steps/" + name + "/stderr.txt)",
                step_failure_status(rec.status));
        std::vector<double> after;
        try {
            if (run_no == 0) first = read_run(sdir, "polfitn0", names);
            after = numbers_in(file_text(sdir + "/resu.idn"));
        } catch (const std::exception& e) {
            return fail_step(e.what(), kStatusNotIdentified);
        }
        if (after.size() != before.size() || !all_finite(after))
            return fail_step(
                "polfitn0's results are not finite numbers: the fit diverged from the start values (see steps/" + name +
                    "/stdout.txt)",
                kStatusNotIdentified);
        fixed = after == before;
        // A cycle in the last digits is left with more iterations a run.
        if (!fixed && std::find(seen.begin(), seen.end(), after) != seen.end())
            niter = std::min(4 * niter, kMaxJointIterations);
        seen.push_back(after);
        before = after;
    }
    if (!fixed) {
        if (within_last_digit(seen[seen.size() - 2], seen.back()))
            id.notes.push_back("step " + name +
                               ": its results file still changes in the last of its nine digits when polfitn0 runs "
                               "again from it (a rounding cycle); the fit is at its fixed point to those digits");
        else
            reasons.push_back("step " + name + ": the results file still changes when polfitn0 runs again from it");
    }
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
    if (task.answer && first.verdict != "converged") {
        run.verdict = first.verdict;
        run.reasons = first.reasons;
    }
    rec.verdict = run.verdict;
    rec.reasons = run.reasons;
    rec.chi2 = first.chi2;
    if (runs > 1) rec.chi2.insert(rec.chi2.end(), run.chi2.begin(), run.chi2.end());
    std::vector<Pair> pairs;
    try {
        split_amplitudes(run, k, pairs, out.values.a_se, out.values.b_se);
    } catch (const std::exception& e) {
        id.steps.push_back(rec);
        progress(name, rec.verdict);
        failed(e.what(), kStatusNotIdentified);
        return out;
    }
    ident::Values& v = out.values;
    v.fit.pairs = pairs;
    v.fit.c = run.parameters.back().value;
    v.fit.ok = true;
    v.c_se = run.parameters.back().stderr_value;
    v.rho_se.assign(k, std::nullopt);
    v.xi_se.assign(k, std::nullopt);
    for (std::size_t j = 0; j < k; ++j) {
        v.rho_se[j] = run.parameters[2 * k + j].stderr_value;
        v.xi_se[j] = run.parameters[3 * k + j].stderr_value;
    }
    out.converged = run.verdict == "converged";
    if (!out.converged && run.verdict == "not converged" && run.reduced_chi2) {
        // A fit exact to the digits of the data and of its results file: its
        // convergence tests (the change of CHI2, the steps against standard
        // errors of that size) measure the rounding of its start.
        const double floor = ident::noise_floor(v.fit, {p.w, task.y, {}}, task.y, problem.unit);
        if (*run.reduced_chi2 <= 4 * floor * floor) {
            out.converged = true;
            id.notes.push_back("step " + name +
                               ": the fit is exact to the digits of the data and of its results file (RMS " +
                               fmt(std::sqrt(*run.reduced_chi2)) +
                               "): its own convergence tests measure only the "
                               "rounding of its start (" +
                               (run.reasons.empty() ? std::string() : run.reasons.front()) + ")");
            rec.verdict = "converged (exact to its digits)";
        }
    }
    id.steps.push_back(rec);
    progress(name, rec.verdict + (run.reasons.empty() ? "" : ": " + run.reasons.front()));
    if (!out.converged)
        for (const auto& r : run.reasons) reasons.push_back("step " + name + " " + run.verdict + ": " + r);
    out.ok = true;
    return out;
}

// The steps' folder note.
void write_steps_note(const std::string& dir, double c) {
    const std::string c10 = std::to_string(static_cast<int>(c));
    run_step_note(dir + "/steps",
                  "Each folder is one run of a classic program, started there without arguments:\n"
                  "running the program again in the folder gives the same files.\n"
                  "The runs work on the scaled abscissa s/1e" +
                      c10 + ": cpl.dat holds s/1e" + c10 + ", id.dat log10(s) - (" + c10 +
                      "),\nand every rho is the classic programs' log-abscissa of s_k/1e" + c10 + ", log10(s_k/1e" +
                      c10 +
                      ") * 2.3025851249694824\n(ln 10 in single precision, as they convert id.dat); abscissa.json\n"
                      "says so for polreport, which then shows positions in the curve's unit.\n"
                      "A joint polfitn0 step runs one iteration at a time, again from its own result\n"
                      "until resu.idn no longer changes (at most eight runs; after a run that repeats\n"
                      "an earlier result, the runs take four times the iterations, at most 16); the\n"
                      "run from the start\n"
                      "values is kept in first-run/ when it was not already such a run.\n");
}

}  // namespace polident
