/*
 * Fits the N-pair model by preparing a consistent start state and handing a model object to the
 * shared Gauss-Newton iteration. chi2min derives the normalised amplitudes, residuals and
 * derivatives, packs the fit vector and calls gn_iterate, which reaches this code through the
 * overrides of Chi2minModel. These work in place on the caller's FitState and Chi2minWork, so what
 * one leaves there, such as norms, residuals or derivative tables, is the input of another. The
 * confinement rule and the curve writer are free functions that can be used without the model
 * object.
 */
#include "chi2min.h"

#include <cmath>
#include <span>

#include "funcnorm.h"
#include "records.h"

namespace pf {

namespace {

// The N-pair model and rules of chi2min for the shared iteration: the
// residuals V of vdv, the design columns of the code list, the confinement
// of positions and dampings, the step tested against CHI2INIT.
class Chi2minModel final : public GnModel {
public:
    // Everything but npf is kept as a reference or pointer, so the records, work arrays, code list
    // and io must outlive the model.
    Chi2minModel(FitState& s, Chi2minWork& w, const int* ifpar, int npf, const Chi2minIo& io)
        : s_(s), w_(w), ifpar_(ifpar), npf_(npf), io_(io) {}

    // The pointers lead into the records themselves, so results written through them appear in
    // FitState without a copy back. n counts the constant as well as the listed codes.
    GnSystem system() {
        return GnSystem{.first = s_.idata.i1,
                        .last = s_.idata.i2,
                        .n = npf_,
                        .a = s_.fit.a,
                        .b = s_.fit.b,
                        .v = s_.fit.v,
                        .fpar = s_.parfit.fpar,
                        .dfpar = s_.parfit.dfpar,
                        .work = w_.gn.arrays()};
    }

    // B = V, whose sum of squares is CHI2INIT; the norms printed.
    double start_residuals() override {
        // fill_design and parameters_moved take the vector length from this record, so it must be
        // set before either runs.
        s_.nparfit.nump = npf_;
        double chi2init = 0.0;
        for (int i = s_.idata.i1; i <= s_.idata.i2; ++i) {
            chi2init = chi2init + s_.fit.v[i - 1] * s_.fit.v[i - 1];
            s_.fit.b[i - 1] = s_.fit.v[i - 1];
        }
        io_.out.list({Item("Normes carrees ")}, first(s_.deriv.fn, 2 * s_.ipar));
        return chi2init;
    }

    // One row per window point, one column per fit-vector entry, each the
    // derivative of V with respect to it.
    void fill_design() override {
        const int ipp = s_.ipar;
        const int n = s_.nparfit.nump;
        for (int i = s_.idata.i1; i <= s_.idata.i2; ++i) {
            // Rows are packed from the first window point, while b and v stay indexed by point.
            // With i1 = 3 and n = 5, point 4 starts at element 5.
            const int r = (i - s_.idata.i1) * n;
            const double* pw = model_powers(s_, i);  // pw[m] = exp(m*X(i))
            for (int p = 1; p <= n - 1; ++p) {
                // Columns follow the code list, the order par2fit uses. With two pairs, codes 1 to
                // 4 are amplitudes, 5 and 6 positions, 7 and 8 dampings, so code 6 reads dvdr of
                // pair 2.
                const int c = ifpar_[p - 1];
                double e;
                if (c <= 2 * ipp) {
                    // The fitted amplitude is TQP, and TQ = TQP/sqrt(FN), hence the division by
                    // the root of the norm.
                    e = -pw[c - 1] * s_.deriv.d[i - 1] / std::sqrt(s_.deriv.fn[c - 1]);
                } else if (c <= 3 * ipp) {
                    e = w_.dvdr[point_pair(i, c - 2 * ipp)];
                } else {
                    e = w_.dvdx[point_pair(i, c - 3 * ipp)];
                }
                s_.fit.a[r + p - 1] = e;
            }
            // The constant is the last entry of the fit vector and so takes the last column.
            s_.fit.a[r + n - 1] = -1.0 / s_.data2bf.sig[i - 1];
        }
    }

    double confinement() override {
        const Bounds b{s_.ipar, ifpar_, npf_, s_.par.trho, s_.par.txi, s_.dataint.z1, s_.dataint.z2};
        // Each call clears and refills floors_, so at_floor answers for the latest confinement
        // only.
        return npair_confinement(io_.out, b, s_.parfit.dfpar, true, &floors_);
    }
    std::vector<int> at_floor() const override { return floors_; }
    double data_sum_squares() const override {
        return weighted_sum_squares(s_.data2bf.y, s_.data2bf.sig, s_.idata.i1, s_.idata.i2);
    }

    // This sets TQP but not TQ, which stays out of step until evaluate recomputes it.
    void parameters_moved() override { fit2par(s_, ifpar_, s_.nparfit.nump); }

    // The norms, the amplitudes and the residuals at the parameters now in par.
    double evaluate() override {
        const int namp = 2 * s_.ipar;
        Par& p = s_.par;
        basis_norms(s_);
        io_.out.list({Item("apres 70 : Normes carrees ")}, first(s_.deriv.fn, namp));
        // The norms vary with positions and dampings, so TQ can only be recovered after
        // basis_norms. With FN = 4 and TQP = 6, TQ becomes 3.
        for (int j = 0; j < namp; ++j) p.tq[j] = p.tqp[j] / std::sqrt(s_.deriv.fn[j]);
        io_.out.list({Item("apres 70 : tq,tqp,trho,txi,c "), Item(p.tq[0]), Item(p.tq[1]), Item(p.tqp[0]),
                      Item(p.tqp[1]), Item(p.trho[0]), Item(p.txi[0]), Item(p.tc)});
        model_residuals(s_, s_.fit.v);
        return sum_squares(s_.fit.v, s_.idata.i1, s_.idata.i2);
    }

    // V as vdv left it at the start parameters.
    double untraced_residuals() override { return sum_squares(s_.fit.v, s_.idata.i1, s_.idata.i2); }

    bool cut_needed(const GnIteration& it) const override { return it.chi2 > it.chi2init; }

    // The derivatives of the norms and of V at the step that stands: the
    // next design matrix's position and damping columns.
    void step_accepted() override {
        // fill_design reads the tables refreshed here. Without an accepted step they keep their
        // earlier values.
        norm_derivatives(s_);
        residual_derivatives(s_, w_.dvdr, w_.dvdx);
    }

    // The covariance rows that stand, and the curve of the iteration.
    void iteration_done(const GnIteration& it) override {
        w_.covariance_rows = it.step_taken() ? npf_ : 0;
        // it.k counts from 1, and testing it against 9 first keeps the index inside the array of
        // streams.
        if (it.k <= 9 && io_.curves[static_cast<std::size_t>(it.k - 1)] != nullptr) {
            write_curve(*io_.curves[static_cast<std::size_t>(it.k - 1)], s_);
        }
    }

private:
    FitState& s_;
    Chi2minWork& w_;
    const int* ifpar_;
    int npf_;
    const Chi2minIo& io_;
    std::vector<int> floors_;
};

}  // namespace

// The factor starts at 1 and each limit can only tighten it, so a full step passes unchanged.
// Amplitude codes set no limit but still print the ratio, and the constant at position n is not
// visited.
double npair_confinement(Output& out, const Bounds& b, const double* dfpar, bool trace_positions,
                         std::vector<int>* floors) {
    double ratio = 1.0;
    if (floors != nullptr) floors->clear();
    for (int p = 1; p <= b.n - 1; ++p) {
        const int c = b.ifpar[p - 1];
        if (c > 2 * b.ipp && c <= 3 * b.ipp) {
            const int kpp = c - 2 * b.ipp;
            const double drho = dfpar[p - 1];
            const double trho = b.trho[kpp - 1];
            if (drho > 0.0) {
                // This is the fraction of the step that lands exactly on the bound: from 2 towards
                // z2 = 3 with a step of 4, r is 0.25. A zero step enters neither branch, which
                // avoids dividing by zero.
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
                // With a damping of 1 and a step of -1.8, r is about 0.5, and the scaled step
                // leaves about 0.1.
                const double r = -(b.txi[kpp - 1] * kNineTenthsSingle) / dxi;
                // The comparison is with 1, not with the current ratio, so a damping is listed
                // even when another parameter limits the step more.
                if (r < 1.0 && floors != nullptr) floors->push_back(p - 1);
                if (!(ratio <= r)) ratio = r;
            }
        }
        out.list({Item(" ratio "), Item(ratio)});
    }
    return ratio;
}

void write_curve(Output& curve, const FitState& s) {
    const int i1 = s.idata.i1;
    const int i2 = s.idata.i2;
    curve.list({Item(i2), Item("   Nombre de points")});
    // The zeros keep records aligned with point numbers: with i1 = 3 and i2 = 50, 2 zero records
    // and 48 model records make up the announced 50.
    for (int i = 1; i <= i1 - 1; ++i) curve.list({Item(s.data2bf.x[i - 1] / kC10), Item(0.0)});
    for (int i = i1; i <= i2; ++i) {
        curve.list({Item(s.data2bf.x[i - 1] / kC10), Item(model_without_tc(s, i))});
    }
}

GnRun chi2min(FitState& s, Chi2minWork& w, const int* ifpar, int npf, int niter, const Chi2minIo& io) {
    const GnTrace trace{.program = io.program,
                        .matrix = RowTrace::Formatted,
                        .rhs = RowTrace::Formatted,
                        .linear_residuals = true,
                        .step_before_confinement = true};
    const int namp = 2 * s.ipar;

    // The order matters: the norms are needed to scale TQ into TQP, and par2fit packs TQP, so it
    // must follow that scaling.
    funcnorm(s);
    for (int j = 0; j < namp; ++j) s.par.tqp[j] = std::sqrt(s.deriv.fn[j]) * s.par.tq[j];
    io.out.list({Item(" Tqp ")}, first(s.par.tqp, namp));
    vdv(s, s.fit.v, w.dvdr, w.dvdx);
    par2fit(s, ifpar, npf);

    Chi2minModel model(s, w, ifpar, npf, io);
    return gn_iterate(io.out, trace, model, model.system(), niter);
}

}  // namespace pf
