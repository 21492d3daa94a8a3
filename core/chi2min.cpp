#include "chi2min.h"

#include <cmath>
#include <span>

#include "funcnorm.h"

namespace pf {

namespace {

std::span<const double> first(const double* v, int n) {
    return {v, static_cast<std::size_t>(n)};
}

// Design matrix of the current iteration: one row per window point, one
// column per fit-vector entry, each the derivative of V with respect to it.
void fill_design(FitState& s, const Chi2minWork& w, const int* ifpar, int n) {
    const int ipp = s.ipar;
    for (int i = s.idata.i1; i <= s.idata.i2; ++i) {
        const int r = (i - s.idata.i1) * n;
        const double x = s.data2bf.x[i - 1];
        for (int p = 1; p <= n - 1; ++p) {
            const int c = ifpar[p - 1];
            double e;
            if (c <= 2 * ipp) {
                e = -std::exp(static_cast<double>(c - 1) * x) * s.deriv.d[i - 1] / std::sqrt(s.deriv.fn[c - 1]);
            } else if (c <= 3 * ipp) {
                e = w.dvdr[point_pair(i, c - 2 * ipp)];
            } else {
                e = w.dvdx[point_pair(i, c - 3 * ipp)];
            }
            s.fit.a[r + p - 1] = e;
        }
        s.fit.a[r + n - 1] = -1.0 / s.data2bf.sig[i - 1];
    }
}

// Model, amplitudes and residuals at the parameters now in par; returns chi2.
double evaluate(FitState& s, Chi2minWork& w, Output& out) {
    const int namp = 2 * s.ipar;
    Par& p = s.par;
    funcnorm(s);
    out.list({Item("apres 70 : Normes carrees ")}, first(s.deriv.fn, namp));
    for (int j = 0; j < namp; ++j) p.tq[j] = p.tqp[j] / std::sqrt(s.deriv.fn[j]);
    out.list({Item("apres 70 : tq,tqp,trho,txi,c "), Item(p.tq[0]), Item(p.tq[1]), Item(p.tqp[0]),
              Item(p.tqp[1]), Item(p.trho[0]), Item(p.txi[0]), Item(p.tc)});
    vdv(s, s.fit.v, w.dvdr, w.dvdx);
    return sum_squares(s.fit.v, s.idata.i1, s.idata.i2);
}

}  // namespace

void write_curve(Output& curve, const FitState& s) {
    const int i1 = s.idata.i1;
    const int i2 = s.idata.i2;
    curve.list({Item(i2), Item("   Nombre de points")});
    for (int i = 1; i <= i1 - 1; ++i) curve.list({Item(s.data2bf.x[i - 1] / kC10), Item(0.0)});
    for (int i = i1; i <= i2; ++i) {
        curve.list({Item(s.data2bf.x[i - 1] / kC10), Item(model_without_tc(s, i))});
    }
}

void chi2min(FitState& s, Chi2minWork& w, const int* ifpar, int npf, int niter, const Chi2minIo& io) {
    Output& out = io.out;
    const int namp = 2 * s.ipar;
    const int i1 = s.idata.i1;
    const int i2 = s.idata.i2;

    funcnorm(s);
    for (int j = 0; j < namp; ++j) s.par.tqp[j] = std::sqrt(s.deriv.fn[j]) * s.par.tq[j];
    out.list({Item(" Tqp ")}, first(s.par.tqp, namp));
    vdv(s, s.fit.v, w.dvdr, w.dvdx);
    par2fit(s, ifpar, npf);

    for (int it = 1; it <= niter; ++it) {
        s.nparfit.nump = npf;
        const int n = s.nparfit.nump;
        double chi2init = 0.0;
        for (int i = i1; i <= i2; ++i) {
            chi2init = chi2init + s.fit.v[i - 1] * s.fit.v[i - 1];
            s.fit.b[i - 1] = s.fit.v[i - 1];
        }
        const double chi2prev = chi2init;
        out.list({Item("Normes carrees ")}, first(s.deriv.fn, namp));

        fill_design(s, w, ifpar, n);
        double chi2l = 0.0;
        const int ier = gn_solve(out, w.gn, s.fit.a, s.fit.b, s.fit.v, i1, i2, n, s.parfit.dfpar, chi2l);
        if (ier != 0) {
            // No step: the parameters, V and the norms stay those of the start
            // of this iteration; the covariance is unknown.
            gn_warn_no_step(io.program, it, ier);
            w.covariance_rows = 0;
        } else {
            const Bounds bounds{s.ipar, ifpar, n, s.par.trho, s.par.txi, s.dataint.z1, s.dataint.z2};
            const double ratio = gn_confine(out, bounds, s.parfit.dfpar, true);
            gn_apply(ratio, s.parfit.fpar, s.parfit.dfpar, n);
            fit2par(s, ifpar, s.nparfit.nump);
            int ncutstep = 0;
            for (;;) {
                const double chi2 = evaluate(s, w, out);
                gn_trace_evaluation(out, s.parfit.dfpar, s.parfit.fpar, npf, chi2, chi2init, chi2l, s.fit.v, i1,
                                    i2);
                if (!gn_cut(out, chi2, chi2prev, ncutstep, s.parfit.fpar, s.parfit.dfpar, npf)) break;
                fit2par(s, ifpar, s.nparfit.nump);
            }
            gn_covariance(out, s.fit.a, w.gn.diagn, n);
            w.covariance_rows = n;
        }

        if (it <= 9 && io.curves[static_cast<std::size_t>(it - 1)] != nullptr) {
            write_curve(*io.curves[static_cast<std::size_t>(it - 1)], s);
        }
    }
}

}  // namespace pf
