/*
 * Fits parameters by repeated linearised least squares and then judges the outcome. One iteration
 * fills the design matrix, solves for a step, lets the model limit it, and cuts it while the model
 * asks for that; the outer loop collects the results into a run, from which the verdict is made
 * without access to the matrices. The stages share the arrays of one system, so their order
 * matters: copies are taken before scaling and solving, and the covariance is read from A only
 * after the solve. The scales stored at the scaling stage are divided out again in every later use
 * of the solution.
 */
#include "gnstep.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "format.h"
#include "numfmt.h"
#include "ollsq.h"
#include "records.h"

namespace pf {

namespace {

// Vectors are indexed by row number from 1, while the matrix starts at row first: with first = 3,
// row 3 is v[2] but begins at s.a[0].
std::span<const double> by_row(const double* v, const GnSystem& s) {
    return {v + (s.first - 1), static_cast<std::size_t>(s.rows())};
}

}  // namespace

// An empty range, last below first, gives 0.
double sum_squares(const double* v, int first, int last) {
    double s = 0.0;
    for (int r = first; r <= last; ++r) s = s + v[r - 1] * v[r - 1];
    return s;
}

double weighted_sum_squares(const double* y, const double* sig, int first, int last) {
    double s = 0.0;
    for (int r = first; r <= last; ++r) {
        const double w = y[r - 1] / sig[r - 1];
        s = s + w * w;
    }
    return s;
}

double gn_residuals(double* r, int first, int last, const std::function<double(int)>& residual) {
    for (int i = first; i <= last; ++i) r[i - 1] = residual(i);
    return sum_squares(r, first, last);
}

// Must run before gn_scale_columns, because the linear prediction needs the unscaled A together
// with the scales.
void gn_keep_copies(const GnSystem& s) {
    for (int r = s.first; r <= s.last; ++r) {
        s.work.bb[r - 1] = s.b[r - 1];
        const int o = (r - s.first) * s.n;
        for (int p = 0; p < s.n; ++p) s.work.aa[o + p] = s.a[o + p];
    }
}

void gn_scale_columns(Output& out, const GnSystem& s) {
    double* diagn = s.work.diagn;
    // All scales are 1 here, so the square roots and divisions leave A as it was. The later stages
    // still divide by diagn and would follow other nonzero scales.
    for (int p = 0; p < s.n; ++p) diagn[p] = 1.0;
    out.list({Item("DIAGN")});
    out.list({}, first(diagn, s.n));
    for (int p = 0; p < s.n; ++p) diagn[p] = std::sqrt(diagn[p]);
    // Each element divided once by its column's scale, row after row.
    for (int r = s.first; r <= s.last; ++r) {
        double* row = s.a + (r - s.first) * s.n;
        for (int p = 0; p < s.n; ++p) row[p] = row[p] / diagn[p];
    }
}

void gn_print_matrix(Output& out, const GnSystem& s, RowTrace style) {
    out.list({Item(" MATRICE A")});
    for (int r = s.first; r <= s.last; ++r) {
        const std::span<const double> row = first(s.a + (r - s.first) * s.n, s.n);
        if (style == RowTrace::Formatted) {
            out.format(matrix_row_format(), r, row);
        } else {
            out.list({Item(r)}, row);
        }
    }
}

void gn_print_rhs(Output& out, const GnSystem& s, RowTrace style) {
    if (style == RowTrace::Formatted) {
        out.list({Item("B ")});
        out.format(row_format(), by_row(s.b, s));
    } else {
        out.list({Item("B ")}, by_row(s.b, s));
    }
}

int gn_solve(Output& out, const GnSystem& s) {
    int ier = 0;
    // b is moved to its first row in use, while s.a already starts there. x comes back for the
    // scaled columns, so it has to be divided by diagn before it is a change of the parameters.
    ollsq(s.a, s.b + (s.first - 1), s.work.x, s.rows(), s.n, 1, 1, s.work.ipiv, s.work.aux, ier);
    out.list({Item("IER"), Item(ier)});
    return ier;
}

void gn_no_step(const char* program, const GnSystem& s, const GnIteration& it) {
    std::fprintf(stderr, "%s: warning: iteration %d: the least-squares solve returned IER = %d; no step taken\n",
                 program, it.k, it.ier);
    std::fflush(stderr);
    // Taken from the kept copy and not from s.b, which has been through the solve. FPAR is not
    // touched.
    for (int r = s.first; r <= s.last; ++r) s.v[r - 1] = s.work.bb[r - 1];
}

double gn_linear_prediction(Output& out, const GnSystem& s, bool traced) {
    for (int r = s.first; r <= s.last; ++r) {
        const int o = (r - s.first) * s.n;
        double vr = s.work.bb[r - 1];
        // Uses the unscaled row, so x is divided by the scale: an element 6 with scale 2 and x = 3
        // contributes 9, the same as the scaled element 3 times 3.
        for (int p = 0; p < s.n; ++p) vr = vr - s.work.aa[o + p] * s.work.x[p] / s.work.diagn[p];
        s.v[r - 1] = vr;
    }
    // The sum of squares the linear model predicts for the full step, before confinement or cuts.
    const double chi2l = sum_squares(s.v, s.first, s.last);
    if (traced) {
        out.list({Item("V from linear minimization")});
        out.format(row_format(), by_row(s.v, s));
    }
    return chi2l;
}

void gn_step(Output& out, const GnSystem& s, bool traced) {
    // -x/d and -(x/d) are the same double: the quotient's rounding is symmetric.
    for (int p = 0; p < s.n; ++p) s.dfpar[p] = -s.work.x[p] / s.work.diagn[p];
    if (traced) {
        out.list({Item("DFPAR avant confinement")});
        out.format(row_format(), first(s.dfpar, s.n));
    }
}

void gn_apply(const GnSystem& s, double ratio) {
    for (int p = 0; p < s.n; ++p) {
        // DFPAR keeps the shortened step, because gn_cut takes back a part of what was really
        // applied: from 10, a step of 4 with ratio 0.5 leaves DFPAR 2 and FPAR 12.
        s.dfpar[p] = ratio * s.dfpar[p];
        s.fpar[p] = s.fpar[p] + s.dfpar[p];
    }
}

void gn_trace_evaluation(Output& out, const GnSystem& s, const GnIteration& it) {
    out.list({Item("DFPAR")});
    out.format(row_format(), first(s.dfpar, s.n));
    out.list({Item("FPAR ")});
    out.format(row_format(), first(s.fpar, s.n));
    out.list({Item("CHI2, CHI2INIT, CHI2L ")});
    out.format(row_format(), {Value(it.chi2), Value(it.chi2init), Value(it.chi2l)});
    out.list({Item("V")});
    out.format(row_format(), by_row(s.v, s));
}

void gn_cut(Output& out, const GnSystem& s, int& ncutstep) {
    ncutstep = ncutstep + 1;
    // The N-pair minimiser's form of the cut. The other spellings of it,
    // FPAR - DFPAR*2/3 and (2*DFPAR)/(-3) + FPAR, give the same doubles:
    // d + d, 2*d and d*2 are one exact doubling, y/(-3) is exactly -(y/3), and
    // f + (-q) is exactly f - q.
    for (int p = 0; p < s.n; ++p) {
        // Leaves one third of the step, measured from the same start: from 9 with step 3, FPAR
        // goes from 12 to 10 and DFPAR to 1. FPAR must change first, since it needs the uncut
        // DFPAR.
        s.fpar[p] = s.fpar[p] - (s.dfpar[p] + s.dfpar[p]) / 3.0;
        s.dfpar[p] = s.dfpar[p] / 3.0;
    }
    out.list({Item("CUTSTEP")});
}

void gn_covariance(Output& out, const GnSystem& s) {
    const int n = s.n;
    const double* diagn = s.work.diagn;
    for (int j = 0; j < n; ++j) {
        // A is now read as an n by n matrix with its rows packed one after another. Element (j, k)
        // belongs to two parameters, so both scales are divided out.
        for (int k = 0; k < n; ++k) s.a[j * n + k] = s.a[j * n + k] / (diagn[j] * diagn[k]);
    }
    out.list({Item("COVARIANCE")});
    for (int j = 0; j < n; ++j) out.format(row_format(), first(s.a + j * n, n));
}

GnIteration gn_iteration(Output& out, const GnTrace& trace, GnModel& model, const GnSystem& s, int k,
                         double chi2_before) {
    GnIteration it;
    it.k = k;
    it.chi2_before = chi2_before;
    it.chi2init = model.start_residuals();
    model.fill_design();

    gn_keep_copies(s);
    gn_scale_columns(out, s);
    gn_print_matrix(out, s, trace.matrix);
    gn_print_rhs(out, s, trace.rhs);
    it.ier = gn_solve(out, s);
    // On this return the confinement, the cuts, step_accepted and the covariance are all skipped,
    // so the model is not told of any move.
    if (!it.step_taken()) {
        gn_no_step(trace.program, s, it);
        return it;
    }
    it.chi2l = gn_linear_prediction(out, s, trace.linear_residuals);
    gn_step(out, s, trace.step_before_confinement);

    it.ratio = model.confinement();
    gn_apply(s, it.ratio);
    // Called after every change of FPAR and before the next evaluation, here and after each cut.
    model.parameters_moved();
    for (;;) {
        it.chi2 = model.evaluate();
        gn_trace_evaluation(out, s, it);
        // The count is tested first, so the model is not asked once the cuts are used up. Every
        // cut is followed by an evaluation, so the loop ends with CHI2 belonging to the current
        // FPAR.
        if (!(it.ncutstep < kMaxCuts && model.cut_needed(it))) break;
        gn_cut(out, s, it.ncutstep);
        model.parameters_moved();
    }
    // Reached also when the cuts ran out, even if the model would still want another.
    model.step_accepted();
    gn_covariance(out, s);
    return it;
}

GnRun gn_iterate(Output& out, const GnTrace& trace, GnModel& model, const GnSystem& s, int niter) {
    GnRun run;
    run.niter = niter;
    double chi2_before = 0.0;
    for (int k = 1; k <= niter; ++k) {
        // A failed solve does not end the loop; all niter iterations run, and run.last describes
        // the final one only.
        run.last = gn_iteration(out, trace, model, s, k, chi2_before);
        model.iteration_done(run.last);
        // The starting value goes in once, so niter = 3 gives four entries. gn_verdict relies on
        // this when it reads the entry before the last.
        if (k == 1) run.chi2.push_back(run.last.chi2init);
        run.chi2.push_back(run.last.chi2_after());
        chi2_before = run.last.chi2_after();
    }
    if (niter <= 0) run.chi2 = {model.untraced_residuals()};
    const auto n = static_cast<std::size_t>(s.n);
    run.fpar.assign(s.fpar, s.fpar + n);
    if (run.last.k > 0 && run.last.step_taken()) {
        // x and diagn still hold the last solve; the cuts and the confinement
        // changed only DFPAR.
        run.step.resize(n);
        // This is the full step of the solve, not the part applied, so a step that was confined or
        // cut to almost nothing still shows in the verdict how far the fit wanted to move.
        for (std::size_t p = 0; p < n; ++p) run.step[p] = -s.work.x[p] / s.work.diagn[p];
        run.at_floor = model.at_floor();
    }
    run.data_sum_squares = model.data_sum_squares();
    if (run.left_covariance()) {
        run.variance.resize(n);
        // The diagonal of the packed matrix: n = 3 reads elements 0, 4 and 8.
        for (std::size_t p = 0; p < n; ++p) run.variance[p] = s.a[p * n + p];
    }
    return run;
}

namespace {

// v in the form d.ddddE+XX with `decimals` digits after the point.
std::string sci(double v, int decimals) { return scientific(v, decimals); }

// v rounded to `digits` significant digits, trailing zeros dropped: fixed
// from 1E-04 to below 1E+06, else d.dE+XX.
std::string sig(double v, int digits) { return significant(v, digits, 1e-4, 1e6, Zeros::Trimmed); }

// A relative change of CHI2 in words: "fell 3.1 %", "fell to 2.5E-06 of its
// value" (a fall of more than 90 %), "rose 150 %", "rose by a factor of 4E+04"
// (a rise of more than 1000 %).
std::string change_words(double change) {
    // 1 + change is the new CHI2 over the old one: -0.97 gives 0.03, and 14 gives a factor of 15.
    if (change < -0.9) return "fell to " + sig(1.0 + change, 3) + " of its value";
    if (change > 10.0) return "rose by a factor of " + sig(1.0 + change, 3);
    return std::string(change < 0.0 ? "fell " : "rose ") + sig(std::fabs(change) * 100.0, 3) + " %";
}

std::string solve_failure(int ier, int n) {
    std::string why;
    if (ier == -2) {
        why = "fewer points than parameters";
    } else if (ier == -1) {
        why = "every column of the design matrix is zero";
    } else {
        // Any code other than -1 and -2 is worded as a rank, so this is to be called only when no
        // step was taken.
        why = "numerical rank " + std::to_string(ier) + " of " + std::to_string(n) +
              " parameters: some cannot be told apart";
    }
    return "the last solve returned IER = " + std::to_string(ier) + " (" + why + ")";
}

}  // namespace

const char* GnVerdict::word() const {
    switch (outcome) {
    case GnOutcome::Converged: return "converged";
    case GnOutcome::NotConverged: return "not converged";
    case GnOutcome::Failed: break;
    }
    return "failed";
}

std::string GnVerdict::line(const char* program, int points, const char* points_word) const {
    std::string l = std::string(program) + ": " + word();
    const std::string after =
        " after " + std::to_string(iterations) + (iterations == 1 ? " iteration" : " iterations") + ": ";
    if (outcome == GnOutcome::Converged) {
        // gn_verdict sizes stderrs to one entry per parameter, empty ones included, so this counts
        // parameters and not known errors.
        const std::size_t n = stderrs.size();
        return l + after + "CHI2 " + sci(chi2, 4) + " on " + std::to_string(points) + " " + points_word + ", " +
               std::to_string(n) + (n == 1 ? " parameter" : " parameters");
    }
    l += outcome == GnOutcome::Failed ? ": " : after;
    for (std::size_t k = 0; k < reasons.size(); ++k) l += (k == 0 ? "" : "; ") + reasons[k];
    return l;
}

// The early returns go from the most basic failure to the least and give one reason each. They
// leave outcome at its initial value; only the end of the function sets it.
GnVerdict gn_verdict(const GnRun& run, std::span<const std::string> names, int points) {
    GnVerdict v;
    const std::size_t n = run.fpar.size();
    v.iterations = run.iterations();
    v.stderrs.assign(n, std::nullopt);
    if (!run.chi2.empty()) v.chi2 = run.chi2.back();
    const int dof = points - static_cast<int>(n);
    if (dof > 0 && std::isfinite(v.chi2)) v.reduced_chi2 = v.chi2 / dof;
    if (v.reduced_chi2 && run.variance.size() == n) {
        for (std::size_t p = 0; p < n; ++p) {
            // Variances are scaled by the reduced CHI2: 20 points, 4 parameters and CHI2 8 give
            // 0.5, so a variance of 0.02 becomes 0.01 and the error 0.1.
            const double var = run.variance[p] * *v.reduced_chi2;
            // A negative or NaN variance fails this test and leaves that parameter without an
            // error.
            if (var >= 0.0 && std::isfinite(var)) v.stderrs[p] = std::sqrt(var);
        }
    }

    if (run.last.k == 0) {
        v.reasons.push_back("no iteration ran (NITER = " + std::to_string(run.niter) + ")");
        return v;
    }
    if (!run.last.step_taken()) {
        v.reasons.push_back(solve_failure(run.last.ier, static_cast<int>(n)));
        return v;
    }
    if (!std::isfinite(v.chi2)) {
        v.reasons.push_back("CHI2 is not a finite number");
        return v;
    }
    for (std::size_t p = 0; p < n; ++p) {
        if (!std::isfinite(run.fpar[p])) {
            v.reasons.push_back(names[p] + " is not a finite number");
            return v;
        }
    }

    std::vector<std::string> against;  // the tests that fail
    std::vector<std::string> passed;   // and those that pass

    // CHI2 of the last iteration against the one before it.
    const double before = run.chi2[run.chi2.size() - 2];
    // A previous CHI2 of zero cannot be divided by and counts as no change.
    const double change = before > 0.0 ? (v.chi2 - before) / before : 0.0;
    v.chi2_change = change;

    // The last Gauss-Newton step against the standard errors.
    std::size_t worst = n;
    int above = 0;
    for (std::size_t p = 0; p < n; ++p) {
        if (!v.stderrs[p]) continue;
        const double se = *v.stderrs[p];
        // With a zero error, a step of zero counts as 0 and any other as infinite, so it fails the
        // limit without a division by zero.
        const double r = se > 0.0 ? std::fabs(run.step[p]) / se : (run.step[p] == 0.0 ? 0.0 : HUGE_VAL);
        if (r > kGnStepOfStderr) ++above;
        // worst == n means that no parameter has been tested yet. It must be checked first,
        // because largest_step is still empty then.
        if (worst == n || r > *v.largest_step) {
            worst = p;
            v.largest_step = r;
        }
    }

    // Compared with the size of the data, since at the level of rounding a relative change of CHI2
    // says nothing. The floor and confinement tests below still apply.
    if (v.chi2 <= kGnExactFit * run.data_sum_squares) {
        passed.push_back("CHI2 is " + sig(v.chi2 / run.data_sum_squares, 2) +
                         " of the sum of the squared data: the fit is exact to the rounding of the arithmetic, "
                         "and its last changes were not tested");
    } else {
        if (std::fabs(change) > kGnChi2Change) {
            against.push_back("CHI2 " + change_words(change) + " in the last iteration");
        } else {
            passed.push_back("CHI2 changed by " + sig(change, 3) + " of its value in the last iteration");
        }
        if (worst == n) {
            // An untested step is filed under passed, so missing errors alone do not prevent
            // convergence.
            passed.push_back("no standard errors (" + std::to_string(points) + " points for " + std::to_string(n) +
                             " parameters, or no covariance): the steps were not tested");
        } else if (above > 0) {
            std::string r = "the last step of " + names[worst] + " was " + sig(*v.largest_step, 3) + " standard errors";
            if (above > 1) {
                // The worst parameter is already named, so above == 2 reads as one more.
                r += " (" + std::to_string(above - 1) + (above == 2 ? " more parameter" : " more parameters") +
                     " above " + sig(kGnStepOfStderr, 2) + ")";
            }
            against.push_back(r);
        } else {
            passed.push_back("the largest last step, of " + names[worst] + ", was " + sig(*v.largest_step, 3) +
                             " standard errors");
        }
    }
    for (int p : run.at_floor) {
        const auto q = static_cast<std::size_t>(p);
        against.push_back(names[q] +
                          " at its floor: the confinement kept the last step from taking it below a tenth "
                          "of its value (now " +
                          sci(run.fpar[q], 4) + ")");
    }
    const double ratio = run.last.ratio;
    // Tested on the absolute value, so a tiny ratio of either sign is reported as frozen. A ratio
    // of 1 passes both tests and adds no reason.
    if (std::fabs(ratio) < kGnFrozenRatio) {
        against.push_back("the confinement froze the step (ratio " + (ratio == 0.0 ? std::string("0") : sci(ratio, 1)) +
                          ")");
    } else if (ratio < 1.0) {
        against.push_back("the confinement shortened the last step (ratio " + sig(ratio, 3) +
                          "): a bound holds the fit");
    }

    // One failed test is enough. The reasons then list only the failures; the passed tests are
    // kept only for a converged fit.
    v.outcome = against.empty() ? GnOutcome::Converged : GnOutcome::NotConverged;
    v.reasons = against.empty() ? passed : against;
    return v;
}

}  // namespace pf
