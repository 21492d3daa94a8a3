// The fit of polfit2e: its model and rules for the shared Gauss-Newton
// iteration (gnstep.h).
#include <algorithm>
#include <cmath>
#include <vector>

#include "polfit2e.h"

namespace polfit2e {

namespace {

// The rows of the design matrix are traced list-directed; neither the
// linearised residuals nor the step before the confinement are printed.
constexpr pf::GnTrace kTrace{.program = "polfit2e",
                             .matrix = pf::RowTrace::List,
                             .rhs = pf::RowTrace::Formatted,
                             .linear_residuals = false,
                             .step_before_confinement = false};

// A step that would carry a rate below zero keeps this part of it, in double
// precision.
constexpr double kRateKeep = 0.9;

// The window's residuals r(i) at the current parameters into `into`; their sum of squares.
double residuals_into(const Run& run, double* into) {
    const Curve& c = run.curve;
    return pf::gn_residuals(into, c.ni, c.nf, [&run](int i) { return residual(run.curve, run.fpar.data(), i); });
}

class Model final : public pf::GnModel {
public:
    explicit Model(Run& run) : run_(run), c_(run.curve), w_(run.fit) {}

    pf::GnSystem system() {
        return pf::GnSystem{.first = c_.ni,
                            .last = c_.nf,
                            .n = run_.set.n,
                            .a = w_.a.data(),
                            .b = w_.bb.data(),
                            .v = w_.v.data(),
                            .fpar = run_.fpar.data(),
                            .dfpar = w_.dfpar.data(),
                            .work = w_.gn.arrays()};
    }

    // bb(i) = r(i) at the current parameters; CHI2INIT their sum of squares.
    double start_residuals() override { return residuals_into(run_, w_.bb.data()); }

    // The derivatives of r(i) with respect to the first N parameters.
    void fill_design() override {
        const int n = run_.set.n;
        const double ta = run_.fpar[kTA];
        const double tb = run_.fpar[kTB];
        for (int i = c_.ni; i <= c_.nf; ++i) {
            const double x = c_.x[i - 1];
            const double sig = c_.sig[i - 1];
            const double e1 = std::exp(-run_.fpar[kTLAMBDA] * x);
            const double e2 = std::exp(-run_.fpar[kTMU] * x);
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
            double* row = &w_.a[static_cast<std::size_t>((i - c_.ni) * n)];
            for (int j = 0; j < n; ++j) row[j] = entries[j];
        }
    }

    // A step that would carry a rate below zero is shortened, for all
    // parameters alike, so that the rate keeps one tenth of its value; the
    // shorter factor wins when both rates would cross zero.
    double confinement() override {
        const int n = run_.set.n;
        const auto& fpar = run_.fpar;
        const auto& dfpar = w_.dfpar;
        double ratio = 1.0;
        floors_.clear();
        if (n > 2 && fpar[kTLAMBDA] + dfpar[kTLAMBDA] < 0.0) {
            ratio = fpar[kTLAMBDA] * (-kRateKeep) / dfpar[kTLAMBDA];
            floors_.push_back(kTLAMBDA);
        }
        if (n > 3 && fpar[kTMU] + dfpar[kTMU] < 0.0) {
            ratio = std::min(fpar[kTMU] * (-kRateKeep) / dfpar[kTMU], ratio);
            floors_.push_back(kTMU);
        }
        return ratio;
    }

    // The window's weighted ordinates.
    double data_sum_squares() const override {
        return pf::weighted_sum_squares(c_.y.data(), c_.sig.data(), c_.ni, c_.nf);
    }

    // The rates the last step would have carried below zero.
    std::vector<int> at_floor() const override { return floors_; }

    // v(i) = r(i) at the new parameters; returns CHI2.
    double evaluate() override { return residuals_into(run_, w_.v.data()); }
    double untraced_residuals() override { return evaluate(); }

    // The step is cut while CHI2 is above CHI2INIT.
    bool cut_needed(const pf::GnIteration& it) const override { return it.chi2 > it.chi2init; }

private:
    Run& run_;
    const Curve& c_;
    FitWork& w_;
    std::vector<int> floors_;
};

}  // namespace

double residual(const Curve& curve, const double* fpar, int i) {
    const double x = curve.x[i - 1];
    const double e1 = std::exp(-fpar[kTLAMBDA] * x);
    const double e2 = std::exp(-fpar[kTMU] * x);
    return (curve.y[i - 1] - fpar[kTA] * e1 - fpar[kTB] * e2) / curve.sig[i - 1];
}

void fit(Run& run, pf::Output& out) {
    Model model(run);
    run.fit.run = pf::gn_iterate(out, kTrace, model, model.system(), run.set.niter);
}

}  // namespace polfit2e
