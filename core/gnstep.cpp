#include "gnstep.h"

#include <cmath>
#include <cstdio>
#include <span>

#include "format.h"
#include "ollsq.h"
#include "records.h"

namespace pf {

namespace {

std::span<const double> by_row(const double* v, const GnSystem& s) {
    return {v + (s.first - 1), static_cast<std::size_t>(s.rows())};
}

std::span<const double> first(const double* v, int n) { return {v, static_cast<std::size_t>(n)}; }

}  // namespace

double sum_squares(const double* v, int first, int last) {
    double s = 0.0;
    for (int r = first; r <= last; ++r) s = s + v[r - 1] * v[r - 1];
    return s;
}

double gn_residuals(double* r, int first, int last, const std::function<double(int)>& residual) {
    for (int i = first; i <= last; ++i) r[i - 1] = residual(i);
    return sum_squares(r, first, last);
}

void gn_keep_copies(const GnSystem& s) {
    for (int r = s.first; r <= s.last; ++r) {
        s.work.bb[r - 1] = s.b[r - 1];
        const int o = (r - s.first) * s.n;
        for (int p = 0; p < s.n; ++p) s.work.aa[o + p] = s.a[o + p];
    }
}

void gn_scale_columns(Output& out, const GnSystem& s) {
    double* diagn = s.work.diagn;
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
    ollsq(s.a, s.b + (s.first - 1), s.work.x, s.rows(), s.n, 1, 1, s.work.ipiv, s.work.aux, ier);
    out.list({Item("IER"), Item(ier)});
    return ier;
}

void gn_no_step(const char* program, const GnSystem& s, const GnIteration& it) {
    std::fprintf(stderr, "%s: warning: iteration %d: the least-squares solve returned IER = %d; no step taken\n",
                 program, it.k, it.ier);
    std::fflush(stderr);
    for (int r = s.first; r <= s.last; ++r) s.v[r - 1] = s.work.bb[r - 1];
}

double gn_linear_prediction(Output& out, const GnSystem& s, bool traced) {
    for (int r = s.first; r <= s.last; ++r) {
        const int o = (r - s.first) * s.n;
        double vr = s.work.bb[r - 1];
        for (int p = 0; p < s.n; ++p) vr = vr - s.work.aa[o + p] * s.work.x[p] / s.work.diagn[p];
        s.v[r - 1] = vr;
    }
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
        s.fpar[p] = s.fpar[p] - (s.dfpar[p] + s.dfpar[p]) / 3.0;
        s.dfpar[p] = s.dfpar[p] / 3.0;
    }
    out.list({Item("CUTSTEP")});
}

void gn_covariance(Output& out, const GnSystem& s) {
    const int n = s.n;
    const double* diagn = s.work.diagn;
    for (int j = 0; j < n; ++j) {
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
    if (!it.step_taken()) {
        gn_no_step(trace.program, s, it);
        return it;
    }
    it.chi2l = gn_linear_prediction(out, s, trace.linear_residuals);
    gn_step(out, s, trace.step_before_confinement);

    it.ratio = model.confinement();
    gn_apply(s, it.ratio);
    model.parameters_moved();
    for (;;) {
        it.chi2 = model.evaluate();
        gn_trace_evaluation(out, s, it);
        if (!(it.ncutstep < kMaxCuts && model.cut_needed(it))) break;
        gn_cut(out, s, it.ncutstep);
        model.parameters_moved();
    }
    model.step_accepted();
    gn_covariance(out, s);
    return it;
}

GnIteration gn_iterate(Output& out, const GnTrace& trace, GnModel& model, const GnSystem& s, int niter) {
    GnIteration last;
    double chi2_before = 0.0;
    for (int k = 1; k <= niter; ++k) {
        last = gn_iteration(out, trace, model, s, k, chi2_before);
        model.iteration_done(last);
        chi2_before = last.chi2_after();
    }
    return last;
}

}  // namespace pf
