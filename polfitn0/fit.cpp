// The model and the fit of polfitn0: its residuals and design columns over
// the unscaled amplitudes, the N-pair confinement without the position
// records and the step tested against CHI2INIT, for the shared Gauss-Newton
// iteration (gnstep.h).
#include <cmath>
#include <vector>

#include "chi2min.h"
#include "curve_window.h"
#include "polfitn0.h"

namespace polfitn0 {

// The addresses point into p, so fit2par writes the moved values straight into the record that the
// model reads.
pf::ParFields fields(Par& p) { return pf::ParFields{p.tq, p.trho, p.txi, &p.tc}; }

// With s = exp(x - TRHO(k)), a factor 2s(cosh + TXI) equals s^2 + 2*TXI*s + 1: at x = TRHO and TXI
// = 0.5 it is 2*1*1.5 = 3. The first ipp entries of ex and ch are left filled so that the
// derivatives reuse them. Zero pairs give 1.
double denominator(int ipp, const Par& p, double x, double* ex, double* ch) {
    double den = 1.0;
    for (int k = 0; k < ipp; ++k) {
        ex[k] = std::exp(x - p.trho[k]);
        ch[k] = std::cosh(x - p.trho[k]);
        den = (ch[k] + p.txi[k]) * (2.0 * ex[k] * den);
    }
    return den;
}

double denominator(int ipp, const Par& p, double x) {
    double ex[pf::kMaxPairs];
    double ch[pf::kMaxPairs];
    return denominator(ipp, p, x, ex, ch);
}

// The array e must already hold exp((j-1)*x) at index j-1 for 2*ipp terms; with no pairs the sum
// is 0.
double numerator(int ipp, const Par& p, const double* e) {
    double q = 0.0;
    for (int j = 1; j <= 2 * ipp; ++j) q = q + p.tq[j - 1] * e[j - 1];
    return q;
}

// This form serves callers that have an abscissa but no point number, such as the callback of
// start_constant, and so cannot use the table of powers.
double numerator(int ipp, const Par& p, double x) {
    double e[pf::kMaxAmplitudes];
    for (int j = 1; j <= 2 * ipp; ++j) e[j - 1] = std::exp(static_cast<double>(j - 1) * x);
    return numerator(ipp, p, e);
}

namespace {

// exp((j-1)*X(i)) for j = 1..2*IPP at point i.
const double* powers_at(const State& s, int i) { return s.powers.row(i - 1, s.data2bf.x[i - 1], 2 * s.ipar); }

}  // namespace

void residuals(const State& s, double* r) {
    const pf::Data2bf& d = s.data2bf;
    for (int i = s.idata.i1; i <= s.idata.i2; ++i) {
        const double x = d.x[i - 1];
        const double p = denominator(s.ipar, s.par, x);
        const double q = numerator(s.ipar, s.par, powers_at(s, i));
        // r keeps the point number as its index, so entries outside the window are left untouched
        // and sums over r must run from i1 to i2.
        r[i - 1] = (d.y[i - 1] - q / p - s.par.tc) / d.sig[i - 1];
    }
}

// The result depends on the current amplitudes and poles, which must be set first. With no pairs
// Q/P is 0/1, and the mean is that of the ordinates themselves.
double start_constant(const State& s) {
    const pf::Data2bf& d = s.data2bf;
    return pf::weighted_mean_constant(s.idata.i1, s.idata.i2, d.x, d.y, d.sig, [&s](double x) {
        const double p = denominator(s.ipar, s.par, x);
        const double q = numerator(s.ipar, s.par, x);
        return q / p;
    });
}

void fill_design(State& s, const int* ifpar, int n, pf::Output& out) {
    const int ipp = s.ipar;
    const Par& p = s.par;
    for (int i = s.idata.i1; i <= s.idata.i2; ++i) {
        // Rows are packed from the start of the window, not by point number: with i1 = 5 and n =
        // 4, point 7 begins at offset 8.
        const int r = (i - s.idata.i1) * n;
        const double x = s.data2bf.x[i - 1];
        double ex[pf::kMaxPairs];  // exp(x - TRHO(k)) and cosh(x - TRHO(k)), as the denominator took them
        double ch[pf::kMaxPairs];
        const double den = denominator(ipp, p, x, ex, ch);
        const double* pw = powers_at(s, i);
        const double q = numerator(ipp, p, pw);
        const double g = q * (1.0 / den);
        for (int jp = 1; jp <= n - 1; ++jp) {
            // Codes run through the amplitudes, then the positions, then the dampings. For two
            // pairs they are 1..4, 5..6 and 7..8, so code 6 gives k = 6 - 4 - 1 = 1, the second
            // pair. TC has no code here and takes column n after the loop.
            const int c = ifpar[jp - 1];
            out.list({pf::Item(" rempl. de A; I,jp,k "), pf::Item(i), pf::Item(jp), pf::Item(c)});
            double e;
            if (c <= 2 * ipp) {
                e = -pw[c - 1] * (1.0 / den);
            } else if (c <= 3 * ipp) {
                const int k = c - 2 * ipp - 1;
                // Since d(ln P)/dTRHO(k) = -(ex + TXI)/(ch + TXI), the derivative of -Q/P is this
                // ratio times -g. At x = TRHO(k) both ex and ch are 1 and the element is -g.
                e = -(ex[k] + p.txi[k]) * g / (ch[k] + p.txi[k]);
            } else {
                const int k = c - 3 * ipp - 1;
                // A larger damping raises P and lowers the pole part, so the residual's derivative
                // has the sign of g.
                e = g / (ch[k] + p.txi[k]);
            }
            s.a[r + jp - 1] = e;
        }
        s.a[r + n - 1] = -1.0 / s.data2bf.sig[i - 1];
    }
}

namespace {

// The design matrix's rows are traced formatted, as are the linearly
// predicted residuals and the step before the confinement.
constexpr pf::GnTrace kTrace{.program = "polfitn0",
                             .matrix = pf::RowTrace::Formatted,
                             .rhs = pf::RowTrace::Formatted,
                             .linear_residuals = true,
                             .step_before_confinement = true};

// Adapts the state to the shared iteration. The start residuals go to b and later evaluations to
// v, so the two sets stay apart. The model reads Par, not the fit vector: parameters_moved must
// follow a change of fpar before evaluate can see it. The object holds references, so the state
// and the output must outlive it.
class Model final : public pf::GnModel {
public:
    Model(int nump, State& s, pf::Output& out) : nump_(nump), s_(s), out_(out) {}

    pf::GnSystem system() {
        return pf::GnSystem{.first = s_.idata.i1,
                            .last = s_.idata.i2,
                            .n = nump_,
                            .a = s_.a,
                            .b = s_.b,
                            .v = s_.v,
                            .fpar = s_.parfit.fpar,
                            .dfpar = s_.parfit.dfpar,
                            .work = s_.work.arrays()};
    }

    // The residuals evaluated from the model; CHI2INIT their sum of squares.
    double start_residuals() override {
        // fill_design and parameters_moved take their count from this field, so it must be set
        // before either runs.
        s_.nparfit.nump = nump_;
        residuals(s_, s_.b);
        return pf::sum_squares(s_.b, s_.idata.i1, s_.idata.i2);
    }
    // The qualification is needed: inside the class the plain name finds this member, not the free
    // function.
    void fill_design() override { polfitn0::fill_design(s_, s_.nparfit0.ifpar, s_.nparfit.nump, out_); }
    double confinement() override {
        const pf::Bounds b{s_.ipar, s_.nparfit0.ifpar, nump_, s_.par.trho, s_.par.txi, s_.dataint.z1, s_.dataint.z2};
        return pf::npair_confinement(out_, b, s_.parfit.dfpar, false, &floors_);
    }
    std::vector<int> at_floor() const override { return floors_; }
    double data_sum_squares() const override {
        return pf::weighted_sum_squares(s_.data2bf.y, s_.data2bf.sig, s_.idata.i1, s_.idata.i2);
    }
    void parameters_moved() override {
        pf::fit2par(fields(s_.par), s_.ipar, s_.nparfit0.ifpar, s_.nparfit.nump, s_.parfit.fpar);
    }
    // V evaluated from the model; returns CHI2.
    double evaluate() override {
        residuals(s_, s_.v);
        return pf::sum_squares(s_.v, s_.idata.i1, s_.idata.i2);
    }
    // Overwrites v as evaluate does, with residuals of the model itself rather than linear
    // predictions.
    double untraced_residuals() override { return evaluate(); }
    // The step is cut while CHI2 is above CHI2INIT.
    bool cut_needed(const pf::GnIteration& it) const override { return it.chi2 > it.chi2init; }

private:
    int nump_;
    State& s_;
    pf::Output& out_;
    std::vector<int> floors_;
};

}  // namespace

pf::GnRun fit(State& s, const pf::NPairSettings& set, pf::Output& out) {
    Par& p = s.par;
    // The pole part tends to TQ(1) far below the positions and to 0 far above, so the drop across
    // the window estimates TQ(1): ordinates 7 and 2 give 5. Amplitudes read with IFLAG = 2 are
    // kept.
    if (set.iflag <= 1 && s.ipar > 0) p.tq[0] = s.data2bf.y[s.idata.i1 - 1] - s.data2bf.y[s.idata.i2 - 1];
    // Must follow the choice of TQ(1), which enters the pole part being subtracted, and precede
    // par2fit, which loads the fit vector from the record.
    p.tc = start_constant(s);
    pf::print_initial_parameters(out, s.ipar, p.tc, p.tq, p.trho, p.txi);
    pf::par2fit(fields(p), s.ipar, s.nparfit0.ifpar, set.nump, s.parfit.fpar);

    Model model(set.nump, s, out);
    return pf::gn_iterate(out, kTrace, model, model.system(), set.niter);
}

pf::NPairResults results(const State& s, const pf::NPairSettings& set, const pf::GnRun& run) {
    pf::NPairResults r = pf::npair_results(s, set, run);
    // s.a is the design matrix during the iterations, so zero rows are reported unless the run
    // left a covariance there.
    r.covariance_rows = run.left_covariance() ? set.nump : 0;
    r.covariance = s.a;
    r.v = s.v;
    return r;
}

}  // namespace polfitn0
