#include "gnstep.h"

#include <cmath>
#include <cstdio>
#include <span>

#include "ollsq.h"
#include "records.h"

namespace pf {

namespace {

// The single-precision 0.9 of the damping bound.
constexpr double kDampingKeep = static_cast<double>(0.9f);

std::span<const double> window(const double* byPoint, int i1, int i2) {
    return {byPoint + (i1 - 1), static_cast<std::size_t>(i2 - i1 + 1)};
}

}  // namespace

double sum_squares(const double* v, int i1, int i2) {
    double s = 0.0;
    for (int i = i1; i <= i2; ++i) s = s + v[i - 1] * v[i - 1];
    return s;
}

int gn_solve(Output& out, GnWork& w, double* a, double* b, double* v, int i1, int i2, int n,
             double* dfpar, double& chi2l) {
    const int m = i2 - i1 + 1;
    for (int i = i1; i <= i2; ++i) {
        w.bb[i - 1] = b[i - 1];
        const int r = (i - i1) * n;
        for (int p = 0; p < n; ++p) w.aa[r + p] = a[r + p];
    }

    for (int p = 0; p < n; ++p) w.diagn[p] = 1.0;
    out.list({Item("DIAGN")});
    out.list({}, std::span<const double>(w.diagn, static_cast<std::size_t>(n)));
    for (int p = 0; p < n; ++p) {
        w.diagn[p] = std::sqrt(w.diagn[p]);
        for (int i = i1; i <= i2; ++i) {
            const int r = (i - i1) * n;
            a[r + p] = a[r + p] / w.diagn[p];
        }
    }

    out.list({Item(" MATRICE A")});
    for (int i = i1; i <= i2; ++i) {
        const int r = (i - i1) * n;
        out.format(matrix_row_format(), int_and_reals(i, std::span<const double>(a + r, static_cast<std::size_t>(n))));
    }
    out.list({Item("B ")});
    out.format(row_format(), window(b, i1, i2));

    int ier = 0;
    ollsq(a, b + (i1 - 1), dfpar, m, n, 1, 1, w.ipiv, w.aux, ier);
    out.list({Item("IER"), Item(ier)});
    if (ier != 0) return ier;

    chi2l = 0.0;
    for (int i = i1; i <= i2; ++i) {
        const int r = (i - i1) * n;
        double vi = w.bb[i - 1];
        for (int p = 0; p < n; ++p) vi = vi - w.aa[r + p] * dfpar[p] / w.diagn[p];
        v[i - 1] = vi;
    }
    chi2l = sum_squares(v, i1, i2);
    out.list({Item("V from linear minimization")});
    out.format(row_format(), window(v, i1, i2));

    for (int p = 0; p < n; ++p) dfpar[p] = -dfpar[p] / w.diagn[p];
    out.list({Item("DFPAR avant confinement")});
    out.format(row_format(), std::span<const double>(dfpar, static_cast<std::size_t>(n)));
    return 0;
}

double gn_confine(Output& out, const Bounds& b, const double* dfpar, bool trace_positions) {
    double ratio = 1.0;
    for (int p = 1; p <= b.n - 1; ++p) {
        const int c = b.ifpar[p - 1];
        if (c > 2 * b.ipp && c <= 3 * b.ipp) {
            const int kpp = c - 2 * b.ipp;
            const double drho = dfpar[p - 1];
            const double trho = b.trho[kpp - 1];
            if (drho > 0.0) {
                const double r = (static_cast<double>(b.z2[kpp - 1]) - trho) / drho;
                if (!(ratio <= r)) ratio = r;
            }
            if (drho < 0.0) {
                const double r = (static_cast<double>(b.z1[kpp - 1]) - trho) / drho;
                if (!(ratio <= r)) ratio = r;
            }
            if (trace_positions) {
                out.list({Item(" ratio,kpp,z2(kpp),trho(kpp),drho "), Item(ratio), Item(kpp),
                          Item(static_cast<double>(b.z2[kpp - 1])), Item(trho), Item(drho)});
            }
        } else if (c > 3 * b.ipp) {
            const int kpp = c - 3 * b.ipp;
            const double dxi = dfpar[p - 1];
            if (dxi < 0.0) {
                const double r = -(b.txi[kpp - 1] * kDampingKeep) / dxi;
                if (!(ratio <= r)) ratio = r;
            }
        }
        out.list({Item(" ratio "), Item(ratio)});
    }
    return ratio;
}

void gn_apply(double ratio, double* fpar, double* dfpar, int n) {
    for (int p = 0; p < n; ++p) {
        dfpar[p] = ratio * dfpar[p];
        fpar[p] = fpar[p] + dfpar[p];
    }
}

void gn_trace_evaluation(Output& out, const double* dfpar, const double* fpar, int n, double chi2,
                         double chi2init, double chi2l, const double* v, int i1, int i2) {
    const auto un = static_cast<std::size_t>(n);
    out.list({Item("DFPAR")});
    out.format(row_format(), std::span<const double>(dfpar, un));
    out.list({Item("FPAR ")});
    out.format(row_format(), std::span<const double>(fpar, un));
    out.list({Item("CHI2, CHI2INIT, CHI2L ")});
    out.format(row_format(), {Value(chi2), Value(chi2init), Value(chi2l)});
    out.list({Item("V")});
    out.format(row_format(), window(v, i1, i2));
}

bool gn_cut(Output& out, double chi2, double chi2prev, int& ncutstep, double* fpar, double* dfpar, int n) {
    if (!(chi2 > chi2prev && ncutstep <= 4)) return false;
    ncutstep = ncutstep + 1;
    for (int p = 0; p < n; ++p) {
        fpar[p] = fpar[p] - (dfpar[p] + dfpar[p]) / 3.0;
        dfpar[p] = dfpar[p] / 3.0;
    }
    out.list({Item("CUTSTEP")});
    return true;
}

void gn_covariance(Output& out, double* a, const double* diagn, int n) {
    for (int j = 0; j < n; ++j) {
        for (int k = 0; k < n; ++k) a[j * n + k] = a[j * n + k] / (diagn[j] * diagn[k]);
    }
    out.list({Item("COVARIANCE")});
    for (int j = 0; j < n; ++j) {
        out.format(row_format(), std::span<const double>(a + j * n, static_cast<std::size_t>(n)));
    }
}

void gn_warn_no_step(const char* program, int k, int ier) {
    std::fprintf(stderr, "%s: warning: iteration %d: the least-squares solve returned IER = %d; no step taken\n",
                 program, k, ier);
    std::fflush(stderr);
}

}  // namespace pf
