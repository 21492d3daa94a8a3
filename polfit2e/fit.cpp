// Fit stage of polfit2e: niter Gauss-Newton iterations on TA, TB, TLAMBDA,
// TMU over the window, each traced on standard output.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>

#include "records.h"
#include "ollsq.h"
#include "polfit2e.h"

namespace polfit2e {

namespace {

std::span<const double> first(const double* p, int n) {
    return std::span<const double>(p, static_cast<std::size_t>(n));
}

// bb(i) = r(i) at the current parameters; chi2init = sum of bb(i)^2.
void start_residuals(Run& run) {
    const Curve& c = run.curve;
    FitWork& w = run.fit;
    w.chi2init = 0.0;
    for (int i = c.ni; i <= c.nf; ++i) {
        w.bb[i - 1] = residual(c, run.fpar.data(), i);
        w.chi2init = w.chi2init + w.bb[i - 1] * w.bb[i - 1];
    }
}

// The derivatives of r(i) with respect to the first N parameters.
void form_design_rows(Run& run) {
    const Curve& c = run.curve;
    const int n = run.set.n;
    const double ta = run.fpar[kTA];
    const double tb = run.fpar[kTB];
    for (int i = c.ni; i <= c.nf; ++i) {
        const double x = c.x[i - 1];
        const double sig = c.sig[i - 1];
        const double e1 = std::exp(-run.fpar[kTLAMBDA] * x);
        const double e2 = std::exp(-run.fpar[kTMU] * x);
        const double de1_dlambda = -x * e1;
        const double de1_dmu = 0.0;
        const double de2_dlambda = 0.0;
        const double de2_dmu = -x * e2;
        const double entries[kModelPar] = {
            -(e1 / sig),
            -(e2 / sig),
            -((ta * de1_dlambda + tb * de2_dlambda) / sig),
            -((ta * de1_dmu + tb * de2_dmu) / sig),
        };
        double* row = &run.fit.a[static_cast<std::size_t>((i - c.ni) * n)];
        for (int j = 0; j < n; ++j) row[j] = entries[j];
    }
}

void save_copies(Run& run) {
    const Curve& c = run.curve;
    FitWork& w = run.fit;
    const int n = run.set.n;
    for (int i = c.ni; i <= c.nf; ++i) {
        w.bsave[i - 1] = w.bb[i - 1];
        const std::size_t r = static_cast<std::size_t>((i - c.ni) * n);
        for (int j = 0; j < n; ++j) w.aa[r + j] = w.a[r + j];
    }
}

// Every column scale is 1: printed, square-rooted, and applied all the same.
void scale_columns(Run& run, pf::Output& out) {
    const Curve& c = run.curve;
    FitWork& w = run.fit;
    const int n = run.set.n;
    for (int j = 0; j < n; ++j) w.diagn[j] = 1.0;
    out.list({pf::Item("DIAGN")});
    out.list({}, first(w.diagn.data(), n));
    for (int j = 0; j < n; ++j) w.diagn[j] = std::sqrt(w.diagn[j]);
    for (int i = c.ni; i <= c.nf; ++i) {
        const std::size_t r = static_cast<std::size_t>((i - c.ni) * n);
        for (int j = 0; j < n; ++j) w.a[r + j] = w.a[r + j] / w.diagn[j];
    }
}

void print_design(const Run& run, pf::Output& out) {
    const Curve& c = run.curve;
    const int n = run.set.n;
    out.list({pf::Item(" MATRICE A")});
    for (int i = c.ni; i <= c.nf; ++i) {
        out.list({pf::Item(i)}, first(&run.fit.a[static_cast<std::size_t>((i - c.ni) * n)], n));
    }
}

void print_rhs(const Run& run, pf::Output& out) {
    out.list({pf::Item("B ")});
    out.format(pf::row_format(), first(&run.fit.bb[run.curve.ni - 1], run.curve.npts));
}

void solve(Run& run, pf::Output& out) {
    FitWork& w = run.fit;
    pf::ollsq(w.a.data(), &w.bb[run.curve.ni - 1], w.xs.data(), run.curve.npts, run.set.n, 1, 1,
              w.ipiv.data(), w.aux.data(), w.ier);
    out.list({pf::Item("IER"), pf::Item(w.ier)});
}

// v(i) = bsave(i) minus each term aa*xs/diagn in turn; chi2l = sum of v(i)^2.
void linearised_residuals(Run& run) {
    const Curve& c = run.curve;
    FitWork& w = run.fit;
    const int n = run.set.n;
    w.chi2l = 0.0;
    for (int i = c.ni; i <= c.nf; ++i) {
        const std::size_t r = static_cast<std::size_t>((i - c.ni) * n);
        double v = w.bsave[i - 1];
        for (int j = 0; j < n; ++j) v = v - w.aa[r + j] * w.xs[j] / w.diagn[j];
        w.v[i - 1] = v;
        w.chi2l = w.chi2l + v * v;
    }
}

void take_step(Run& run) {
    FitWork& w = run.fit;
    for (int j = 0; j < run.set.n; ++j) w.dfpar[j] = -(w.xs[j] / w.diagn[j]);
}

// A step that would carry a rate below zero is shortened, for all parameters
// alike, so that the rate keeps one tenth of its value; the shorter factor
// wins when both rates would cross zero. Then the step is applied.
void confine_step(Run& run) {
    FitWork& w = run.fit;
    const int n = run.set.n;
    auto& fpar = run.fpar;
    w.ratio = 1.0;
    if (n > 2 && fpar[kTLAMBDA] + w.dfpar[kTLAMBDA] < 0.0) {
        w.ratio = fpar[kTLAMBDA] * (-0.9) / w.dfpar[kTLAMBDA];
    }
    if (n > 3 && fpar[kTMU] + w.dfpar[kTMU] < 0.0) {
        w.ratio = std::min(fpar[kTMU] * (-0.9) / w.dfpar[kTMU], w.ratio);
    }
    for (int j = 0; j < n; ++j) w.dfpar[j] = w.dfpar[j] * w.ratio;
    for (int j = 0; j < n; ++j) fpar[j] = fpar[j] + w.dfpar[j];
}

// v(i) = r(i) at the new parameters; chi2 = sum of v(i)^2.
void evaluate_step(Run& run) {
    const Curve& c = run.curve;
    FitWork& w = run.fit;
    w.chi2 = 0.0;
    for (int i = c.ni; i <= c.nf; ++i) {
        w.v[i - 1] = residual(c, run.fpar.data(), i);
        w.chi2 = w.chi2 + w.v[i - 1] * w.v[i - 1];
    }
}

void print_step(const Run& run, pf::Output& out) {
    const FitWork& w = run.fit;
    const int n = run.set.n;
    out.list({pf::Item("DFPAR")});
    out.format(pf::row_format(), first(w.dfpar.data(), n));
    out.list({pf::Item("FPAR ")});
    out.format(pf::row_format(), first(run.fpar.data(), n));
    out.list({pf::Item("CHI2, CHI2INIT, CHI2L ")});
    out.format(pf::row_format(), {pf::Value(w.chi2), pf::Value(w.chi2init), pf::Value(w.chi2l)});
    out.list({pf::Item("V")});
    out.format(pf::row_format(), first(&w.v[run.curve.ni - 1], run.curve.npts));
}

// Each cut takes the parameters back to one third of the step last tried,
// at most five times, while chi2 exceeds chi2init.
void evaluate_and_cut(Run& run, pf::Output& out) {
    FitWork& w = run.fit;
    auto& fpar = run.fpar;
    w.ncutstep = 0;
    for (;;) {
        evaluate_step(run);
        print_step(run, out);
        if (!(w.chi2 > w.chi2init && w.ncutstep <= 4)) break;
        w.ncutstep = w.ncutstep + 1;
        for (int j = 0; j < run.set.n; ++j) {
            fpar[j] = (2.0 * w.dfpar[j]) / (-3.0) + fpar[j];
            w.dfpar[j] = w.dfpar[j] / 3.0;
        }
        out.list({pf::Item("CUTSTEP")});
    }
}

void print_covariance(Run& run, pf::Output& out) {
    FitWork& w = run.fit;
    const int n = run.set.n;
    for (int j1 = 1; j1 <= n; ++j1) {
        for (int j2 = 1; j2 <= n; ++j2) {
            const std::size_t k = static_cast<std::size_t>((j1 - 1) * n + (j2 - 1));
            w.a[k] = w.a[k] / (w.diagn[j2 - 1] * w.diagn[j1 - 1]);
        }
    }
    out.list({pf::Item("COVARIANCE")});
    for (int j1 = 1; j1 <= n; ++j1) {
        out.format(pf::row_format(), first(&w.a[static_cast<std::size_t>((j1 - 1) * n)], n));
    }
}

// A failed solve leaves no solution and no covariance: the iteration takes
// no step, prints nothing beyond "IER", and its residuals stay the start ones.
void skip_failed_step(Run& run, int iteration) {
    FitWork& w = run.fit;
    std::fprintf(stderr,
                 "polfit2e: warning: iteration %d: the least-squares solve returned IER = %d; "
                 "no step taken\n",
                 iteration, w.ier);
    for (int i = run.curve.ni; i <= run.curve.nf; ++i) w.v[i - 1] = w.bsave[i - 1];
    w.covariance_valid = false;
}

void iterate(Run& run, int iteration, pf::Output& out) {
    start_residuals(run);
    form_design_rows(run);
    save_copies(run);
    scale_columns(run, out);
    print_design(run, out);
    print_rhs(run, out);
    solve(run, out);
    if (run.fit.ier != 0) {
        skip_failed_step(run, iteration);
        return;
    }
    linearised_residuals(run);
    take_step(run);
    confine_step(run);
    evaluate_and_cut(run, out);
    print_covariance(run, out);
    run.fit.covariance_valid = true;
}

}  // namespace

double residual(const Curve& curve, const double* fpar, int i) {
    const double x = curve.x[i - 1];
    const double e1 = std::exp(-fpar[kTLAMBDA] * x);
    const double e2 = std::exp(-fpar[kTMU] * x);
    return (curve.y[i - 1] - fpar[kTA] * e1 - fpar[kTB] * e2) / curve.sig[i - 1];
}

void fit(Run& run, pf::Output& out) {
    for (int iteration = 1; iteration <= run.set.niter; ++iteration) iterate(run, iteration, out);
    if (run.set.niter <= 0) {
        // No iteration: the residuals written are those at the starting parameters.
        evaluate_step(run);
        run.fit.covariance_valid = false;
    }
}

}  // namespace polfit2e
