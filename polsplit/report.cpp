// The table of the split and what the run leaves unsure, and the exit status.
#include <cmath>
#include <cstdio>

#include "constants.h"
#include "errors.h"
#include "polsplit.h"
#include "text.h"

namespace polsplit {
namespace {

using polident::fmt;

// Warnings go to standard error and the table to out, so redirecting the table does not mix the
// two.
void warn(const std::string& text) {
    std::fprintf(stderr, "polsplit: %s\n", text.c_str());
    std::fflush(stderr);
}

std::string cell(const char* f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

// Text that fills its column still gets one space in front, so neighbours never run together. A
// value such as -1.23456789e-308 has 16 characters and takes 17, shifting the rest of its row by
// one.
std::string padded(const std::string& s, std::size_t width) {
    return s.size() >= width ? " " + s : std::string(width - s.size(), ' ') + s;
}

// A value and its standard error: "held" for a value the run did not fit.
std::string value_cells(double v, const std::optional<double>& se, bool held) {
    // Held is tested first and so wins over a standard error. The callers pass false for a and b,
    // which are always in the fit vector.
    return padded(cell("%.9g", v), 16) + padded(held ? "held" : se ? cell("%.4g", *se) : "-", 10);
}

}  // namespace

// Expects the mode list, if asked for, to be written already. Two cases give status 4: a run that
// did not converge keeps it through the whole table, while values that do not split return early.
int report(const Run& run, const Split& split, const Options& options, pf::Output& out) {
    const auto& s = run.summary;
    const std::size_t k = run.pairs();
    out.record(run.program + " result in " + (run.dir == "." ? std::string("the current directory") : run.dir) + ": " +
               run.program + ".json and " + s.covariance_file +
               (run.older_summary.empty() ? "" : " (" + run.older_summary + " is older: not read)"));
    out.record("  " + std::to_string(k) + " pairs; " + s.verdict + " after " + std::to_string(s.iterations) +
               " iterations; " + std::to_string(s.points) + " points, " + std::to_string(s.parameters.size()) +
               " fitted parameters; reduced CHI2 " + (s.reduced_chi2 ? fmt(*s.reduced_chi2, 5) : "-"));
    int status = pf::kStatusOk;
    if (s.verdict != "converged") {
        warn(run.program + " did not converge (" + s.verdict + (s.reasons.empty() ? "" : ": " + s.reasons.front()) +
             "): the split is of its last values, not of an optimum; run " + run.program +
             " again from its result (IFLAG = 2 in input.idn, enough iterations in NITER)");
        status = pf::kStatusNotConverged;
    }
    // This return also protects the table below, which indexes the pairs and their standard errors
    // up to k; a failed split does not provide them. The status is 4 here even if the run itself
    // converged.
    if (!split.done) {
        out.record("");
        out.record("  no split: " + split.why);
        warn("the values of " + run.program + " do not split into pairs: " + split.why + "; nothing written");
        return pf::kStatusNotConverged;
    }
    if (k == 0) {
        out.record("");
        out.record("  no pairs (IPP = 0): nothing to split");
    } else {
        out.record("");
        out.record(
            "s_k  each pair's characteristic abscissa, in the unit of the run's abscissa s (id.dat holds log10 s)");
        out.record("rho  its TRHO: ln s_k as the run and modes.id hold it, log10(s_k) x 2.3025851249694824 (ln 10 in");
        out.record("     single precision); the pair adds (a u + b)/(u^2 + 2 xi u + 1), u = s/s_k");
        out.record("+-   standard errors as the run's own, sqrt(covariance x CHI2/(M - Nump)); held: not fitted;");
        out.record("     -: not known");
        out.record("");
        out.record("pair" + padded("s_k", 16) + padded("+-", 10) + padded("rho", 16) + padded("+-", 10) +
                   padded("xi", 16) + padded("+-", 10) + padded("a", 16) + padded("+-", 10) + padded("b", 16) +
                   padded("+-", 10));
    }
    // rho was made with the single-precision ln 10, so exp(rho) is not quite s_k. For log10 s = 2,
    // rho is 4.60517025 and exp(rho) gives 100.0000064; multiplying by to_s first gives 100.
    const double to_s = 2.302585092994046 / pf::kC10;  // d log(s_k) / d rho
    for (std::size_t j = 0; j < k; ++j) {
        const ident::Pair& p = split.pairs.pairs[j];
        // An empty index means the run held this value, so there is no standard error to look up,
        // and !rho or !xi prints as "held".
        const auto& rho = run.slots.rho[j];
        const auto& xi = run.slots.xi[j];
        const std::optional<double> rho_se = rho ? s.parameters[*rho].stderr_value : std::nullopt;
        const std::optional<double> xi_se = xi ? s.parameters[*xi].stderr_value : std::nullopt;
        const double sk = std::exp(p.lw * to_s);
        // First-order propagation through the exponential: the derivative of s_k by rho is s_k x
        // to_s. With s_k = 100 and an error of 0.01 in rho, the error of s_k is about 1.
        const std::optional<double> sk_se = rho_se ? std::optional<double>(sk * to_s * *rho_se) : std::nullopt;
        out.record(padded(std::to_string(j + 1), 4) + value_cells(sk, sk_se, !rho) + value_cells(p.lw, rho_se, !rho) +
                   value_cells(p.xi, xi_se, !xi) + value_cells(p.a, split.pairs.a_se[j], false) +
                   value_cells(p.b, split.pairs.b_se[j], false));
    }
    out.record("");
    // slots_of has made sure that the last parameter is TC.
    const auto& tc = s.parameters.back();
    out.record("constant TC " + cell("%.9g", tc.value) + "  +- " +
               (tc.stderr_value ? cell("%.4g", *tc.stderr_value) : "-"));
    if (options.modes)
        out.record("mode list " + *options.modes + ": " + std::to_string(run.known.size()) +
                   " known active mode(s) of " + run.dir + "/modes.id" +
                   (run.inactive > 0 ? " (" + std::to_string(run.inactive) + " inactive left out)" : "") + ", then " +
                   std::to_string(k) + " pair(s)");

    bool missing = false;
    // One unknown error in any pair is enough for the single warning below; with no pairs the loop
    // does not run and nothing is warned about.
    for (std::size_t j = 0; j < k; ++j) missing = missing || !split.pairs.a_se[j] || !split.pairs.b_se[j];
    if (missing) {
        // The causes are tested in order: no covariance at all, then no scale for it. The last
        // branch is what remains when both are there, so a new cause of missing errors needs its
        // own test before it.
        if (!s.covariance_known)
            warn(run.program + " left no covariance (" + s.covariance_file +
                 " is empty): the standard errors of a and b are missing");
        else if (!s.reduced_chi2)
            warn(run.program +
                 " fitted no more points than parameters (M <= Nump): its residuals give no scale to "
                 "the standard errors, which are missing");
        else
            warn(
                "the standard errors of a and b are missing: a step of a standard error away two pairs coincide "
                "(the pairs are not told apart)");
    }
    // Missing standard errors do not change the status.
    return status;
}

}  // namespace polsplit
