// The fit of polfit2: its model and rules for the shared Gauss-Newton
// iteration (gnstep.h).
#include <cmath>
#include <vector>

#include "polfit2.h"

namespace polfit2 {

namespace {

// u, D and exp(-u), and from them p and q (the derivatives left zero).
Terms values(double x, double TRHO, double TXI, double& u, double& D, double& e) {
    u = x - TRHO;
    D = (std::cosh(u) + TXI) * 2;
    e = std::exp(-u);
    Terms t{};
    t.p = 1 / D;
    t.q = e / D;
    return t;
}

}  // namespace

Terms residual_terms(double x, double TRHO, double TXI) {
    double u, D, e;
    return values(x, TRHO, TXI, u, D, e);
}

Terms terms(double x, double TRHO, double TXI) {
    double u, D, e;
    Terms t = values(x, TRHO, TXI, u, D, e);
    t.dp_drho = 2 * std::sinh(u) / D / D;
    t.dp_dxi = -(2 / D / D);
    t.dq_drho = (e * TXI + 1) * 2 / D / D;
    t.dq_dxi = -(2 * e / D / D);
    return t;
}

namespace {

using pf::Item;

// The rows of the design matrix are traced list-directed; the linearly
// predicted residuals are printed, the step before the confinement is not.
constexpr pf::GnTrace kTrace{.program = "polfit2",
                             .matrix = pf::RowTrace::List,
                             .rhs = pf::RowTrace::Formatted,
                             .linear_residuals = true,
                             .step_before_confinement = false};

// Weighted residual of point index n (0-based) at the current parameters.
double residual(const Run& r, int n, const Terms& t) {
    const double* FPAR = r.FPAR;
    return (r.Y[n] - FPAR[kTA] * t.p - FPAR[kTB] * t.q - FPAR[kTC]) / r.SIG[n];
}

Terms terms_at(const Run& r, int i) { return terms(r.X[i - 1], r.FPAR[kTRHO], r.FPAR[kTXI]); }
Terms residual_terms_at(const Run& r, int i) { return residual_terms(r.X[i - 1], r.FPAR[kTRHO], r.FPAR[kTXI]); }

// The window's residuals at the current parameters into r; their sum of squares.
double residuals_into(const Run& r, double* into) {
    return pf::gn_residuals(into, r.i1, r.i2, [&r](int i) { return residual(r, i - 1, residual_terms_at(r, i)); });
}

class Model final : public pf::GnModel {
public:
    Model(Run& r, pf::Output& out) : r_(r), out_(out) {}

    pf::GnSystem system() {
        return pf::GnSystem{.first = r_.i1,
                            .last = r_.i2,
                            .n = r_.set.Nump,
                            .a = r_.a,
                            .b = r_.B,
                            .v = r_.V,
                            .fpar = r_.FPAR,
                            .dfpar = r_.DFPAR,
                            .work = r_.gn.arrays()};
    }

    // B at the current parameters; CHI2INIT their sum of squares.
    double start_residuals() override { return residuals_into(r_, r_.B); }
    double untraced_residuals() override { return residuals_into(r_, r_.V); }

    // Derivatives of B(i) with respect to TA, TB, TC, TRHO, TXI (the first Nump).
    void fill_design() override {
        const int N = r_.set.Nump;
        const double TA = r_.FPAR[kTA];
        const double TB = r_.FPAR[kTB];
        for (int i = r_.i1; i <= r_.i2; ++i) {
            const Terms t = terms_at(r_, i);
            const double sig = r_.SIG[i - 1];
            double* row = r_.a + (i - r_.i1) * N;
            row[0] = -t.p / sig;
            if (N > 1) row[1] = -t.q / sig;
            if (N > 2) row[2] = -1 / sig;
            if (N > 3) row[3] = -(t.dp_drho * TA + t.dq_drho * TB) / sig;
            if (N > 4) row[4] = -(t.dp_dxi * TA + t.dq_dxi * TB) / sig;
        }
    }

    // One common factor keeps TRHO in [XMIN, XMAX] (the step ends on the bound
    // it would pass) and TXI positive (it falls to no less than a tenth).
    double confinement() override {
        const int N = r_.set.Nump;
        const double* DFPAR = r_.DFPAR;
        const double TRHO = r_.FPAR[kTRHO];
        const double TXI = r_.FPAR[kTXI];
        double f = 1;
        if (N >= 4) {
            if (TRHO + DFPAR[kTRHO] > r_.set.XMAX) f = (r_.set.XMAX - TRHO) / DFPAR[kTRHO];
            if (TRHO + DFPAR[kTRHO] < r_.set.XMIN) f = (r_.set.XMIN - TRHO) / DFPAR[kTRHO];
        }
        txi_at_floor_ = N >= 5 && TXI + DFPAR[kTXI] < 0;
        if (txi_at_floor_) {
            const double f2 = -(TXI * pf::kNineTenthsSingle) / DFPAR[kTXI];
            if (!(f <= f2)) f = f2;
        }
        return f;
    }

    // The window's weighted ordinates.
    double data_sum_squares() const override { return pf::weighted_sum_squares(r_.Y, r_.SIG, r_.i1, r_.i2); }

    // TXI, when the last step would have carried it below zero.
    std::vector<int> at_floor() const override {
        if (txi_at_floor_) return {kTXI};
        return {};
    }

    // V at the current parameters, with the trace of every point; returns CHI2.
    double evaluate() override {
        const double TA = r_.FPAR[kTA];
        const double TB = r_.FPAR[kTB];
        double chi2 = 0;
        for (int i = r_.i1; i <= r_.i2; ++i) {
            const Terms t = residual_terms_at(r_, i);
            const double v = residual(r_, i - 1, t);
            r_.V[i - 1] = v;
            const double G = TA * t.p + TB * t.q;
            out_.list({Item(" ta,tb,h1,h2 "), Item(TA), Item(TB), Item(t.p), Item(t.q)});
            out_.list({Item(" ftsh(i),gtsh,tc,v(i) "), Item(r_.Y[i - 1]), Item(G), Item(r_.FPAR[kTC]), Item(v)});
            chi2 = chi2 + v * v;
        }
        return chi2;
    }

    // The step is cut while CHI2 is above CHI2INIT.
    bool cut_needed(const pf::GnIteration& it) const override { return it.chi2 > it.chi2init; }

private:
    Run& r_;
    pf::Output& out_;
    bool txi_at_floor_ = false;
};

}  // namespace

void fit(Run& r, pf::Output& out) {
    Model model(r, out);
    r.run = pf::gn_iterate(out, kTrace, model, model.system(), r.set.NITER);
}

}  // namespace polfit2
