// The fit of polfit1: the plane relation with per-point adjusted abscissae
// and a prior equation on TC, its confinement and its acceptance test, for
// the shared Gauss-Newton iteration (gnstep.h).
#include <algorithm>

#include "polfit1.h"

namespace polfit1 {
namespace {

// The rows of the design matrix and the right-hand side are traced
// list-directed; neither the linearised residuals nor the step before the
// confinement are printed.
constexpr pf::GnTrace kTrace{.program = "polfit1",
                             .matrix = pf::RowTrace::List,
                             .rhs = pf::RowTrace::List,
                             .linear_residuals = false,
                             .step_before_confinement = false};

class Model final : public pf::GnModel {
public:
    explicit Model(State& st) : st_(st) {}

    pf::GnSystem system() {
        State& st = st_;
        return pf::GnSystem{.first = 1,
                            .last = st.NEQ,
                            .n = st.NP,
                            .a = st.A.data(),
                            .b = st.B.data(),
                            .v = st.V.data(),
                            .fpar = st.FPAR.data(),
                            .dfpar = st.DFPAR.data(),
                            .work = pf::GnArrays{.aa = st.ASAVE.data(),
                                                 .bb = st.BSAVE.data(),
                                                 .diagn = st.DIAGN.data(),
                                                 .x = st.XSOL.data(),
                                                 .ipiv = st.ipiv.data(),
                                                 .aux = st.aux.data()}};
    }

    // B(1..NEQ), the residuals of every equation at the current FPAR. CHI2INIT
    // leaves out the prior equation.
    double start_residuals() override {
        std::fill_n(st_.B.begin(), st_.NEQ, 0.0);
        st_.B[0] = st_.FPAR[kTC] / st_.SIGTC;
        return point_residuals(st_, st_.B);
    }

    // The derivatives of the residuals with respect to FPAR.
    void fill_design() override {
        State& st = st_;
        std::fill_n(st.A.begin(), static_cast<std::size_t>(st.NEQ) * static_cast<std::size_t>(st.NP), 0.0);
        const int N = st.N, NDATA = st.NDATA;
        const double TA = st.FPAR[kTA];
        const double TB = st.FPAR[kTB];
        st.A[st.at(1, kTC + 1)] = 1.0 / st.SIGTC;
        for (int i = 1; i <= NDATA; ++i) {
            const double sigz = st.SIGZ[i - 1];
            st.A[st.at(1 + i, kTA + 1)] = -st.FPAR[st.x_slot(i)] / sigz;
            st.A[st.at(1 + i, kTB + 1)] = -st.FPAR[st.y_slot(i)] / sigz;
            st.A[st.at(1 + i, kTC + 1)] = -1.0 / sigz;
            st.A[st.at(1 + i, N + i)] = -TA / sigz;
            st.A[st.at(1 + i, N + NDATA + i)] = -TB / sigz;
            st.A[st.at(1 + NDATA + i, N + i)] = 1.0 / st.SIGX[i - 1];
            st.A[st.at(1 + 2 * NDATA + i, N + NDATA + i)] = 1.0 / st.SIGY[i - 1];
        }
    }

    // One common factor keeps every X(i) from falling below 0 (the most
    // constrained one lands on 0); nothing else is confined.
    double confinement() override {
        double ratio = 1.0;
        for (int i = 1; i <= st_.NDATA; ++i) {
            const double x = st_.FPAR[st_.x_slot(i)];
            const double dx = st_.DFPAR[st_.x_slot(i)];
            if (x + dx < 0.0) ratio = std::min(-x / dx, ratio);
        }
        return ratio;
    }

    // The point equations at the new FPAR into V (V(1) keeps its linearised
    // value); returns CHI2.
    double evaluate() override { return point_residuals(st_, st_.V); }
    // Every equation's residual into V; CHI2 leaves out the prior equation.
    double untraced_residuals() override {
        st_.V[0] = st_.FPAR[kTC] / st_.SIGTC;
        return point_residuals(st_, st_.V);
    }

    // The observations of the point equations, weighted: ZOBS, XOBS, YOBS.
    double data_sum_squares() const override {
        const State& st = st_;
        double s = 0.0;
        for (int i = 0; i < st.NDATA; ++i) {
            const double z = st.ZOBS[i] / st.SIGZ[i], x = st.XOBS[i] / st.SIGX[i], y = st.YOBS[i] / st.SIGY[i];
            s = s + z * z + x * x + y * y;
        }
        return s;
    }

    // The step is tested against the CHI2 the previous iteration left, and
    // the first iteration's step always stands.
    bool cut_needed(const pf::GnIteration& it) const override { return it.k > 1 && it.chi2 > it.chi2_before; }

private:
    State& st_;
};

}  // namespace

double point_residuals(const State& st, std::vector<double>& r) {
    const int NDATA = st.NDATA;
    const double TA = st.FPAR[kTA];
    const double TB = st.FPAR[kTB];
    const double TC = st.FPAR[kTC];
    double chi2 = 0.0;
    for (int i = 1; i <= NDATA; ++i) {
        const double X = st.FPAR[st.x_slot(i)];
        const double Y = st.FPAR[st.y_slot(i)];
        double& main_eq = r[static_cast<std::size_t>(i)];
        double& x_eq = r[static_cast<std::size_t>(NDATA + i)];
        double& y_eq = r[static_cast<std::size_t>(2 * NDATA + i)];
        main_eq = (st.ZOBS[i - 1] - TA * X - TB * Y - TC) / st.SIGZ[i - 1];
        chi2 = chi2 + main_eq * main_eq;
        x_eq = (X - st.XOBS[i - 1]) / st.SIGX[i - 1];
        chi2 = chi2 + x_eq * x_eq;
        y_eq = (Y - st.YOBS[i - 1]) / st.SIGY[i - 1];
        chi2 = chi2 + y_eq * y_eq;
    }
    return chi2;
}

void fit(State& st, pf::Output& out) {
    Model model(st);
    st.run = pf::gn_iterate(out, kTrace, model, model.system(), st.NITER);
}

}  // namespace polfit1
