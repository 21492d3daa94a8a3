// The fit of polfitn: the start constant or the amplitude pre-fit, then the
// full fit through chi2min with its curve files.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "chi2min.h"
#include "curve_window.h"
#include "fitstate.h"
#include "polfitn.h"

namespace polfitn {

namespace {

class Fit final : public pf::NPairProgram {
public:
    pf::NPairRecords records() override { return pf::npair_records(*s_); }
    void fit(const pf::NPairSettings& set, pf::Output& out) override;
    pf::NPairResults results(const pf::NPairSettings& set) const override;

private:
    // TC = the weighted mean of what the pole pairs leave of the curve, with
    // the amplitudes of an earlier run.
    void estimate_constant();
    // One chi2min iteration over the amplitudes and TC with the poles held,
    // its curve to "func_0.idn".
    void prefit_amplitudes(const pf::NPairSettings& set, pf::Output& out);
    // Every listed parameter, NITER iterations, the curves to func_1..func_9,
    // which are complete when it returns: they are kept before the result
    // files are written, so that a curve that cannot be written stops the run
    // first.
    void full_fit(const pf::NPairSettings& set, pf::Output& out);

    std::unique_ptr<pf::FitState> s_ = std::make_unique<pf::FitState>();
    std::unique_ptr<pf::Chi2minWork> w_ = std::make_unique<pf::Chi2minWork>();
    pf::GnRun run_;  // the full fit's iterations
};

void Fit::fit(const pf::NPairSettings& set, pf::Output& out) {
    pf::FitState& s = *s_;
    if (set.iflag == 2) {
        estimate_constant();
    } else {
        prefit_amplitudes(set, out);
    }
    pf::print_initial_parameters(out, s.ipar, s.par.tc, s.par.tq, s.par.trho, s.par.txi);
    full_fit(set, out);
}

void Fit::estimate_constant() {
    pf::FitState& s = *s_;
    const pf::Par& p = s.par;
    const int ipp = s.ipar;
    // Q/P with polfitn's denominator, the product of 2*exp(x)*(cosh(x - TRHO(k)) + TXI(k)).
    const auto pole_part = [&p, ipp](double x) {
        double den = 1.0;
        for (int k = 0; k < ipp; ++k) den = (std::cosh(x - p.trho[k]) + p.txi[k]) * (2.0 * std::exp(x) * den);
        double q = 0.0;
        for (int j = 1; j <= 2 * ipp; ++j) q = q + std::exp(static_cast<double>(j - 1) * x) * p.tq[j - 1];
        return q / den;
    };
    const pf::Data2bf& d = s.data2bf;
    s.par.tc = pf::weighted_mean_constant(s.idata.i1, s.idata.i2, d.x, d.y, d.sig, pole_part);
}

void Fit::prefit_amplitudes(const pf::NPairSettings& set, pf::Output& out) {
    pf::FitState& s = *s_;
    const int na = pf::amplitude_codes(s.ipar, s.nparfit0.ifpar, set.nump, s.nparfit.ifpar);
    pf::print_code_list(out, " Na, ifpar ", na, s.nparfit.ifpar);
    pf::Output curve = pf::Output::open("func_0.idn", pf::kNPairStyle);
    pf::CurveStreams streams{};
    streams[0] = &curve;
    pf::chi2min(s, *w_, s.nparfit.ifpar, na, 1, pf::Chi2minIo{out, streams, kStage.program});
    curve.close();
}

void Fit::full_fit(const pf::NPairSettings& set, pf::Output& out) {
    std::vector<pf::Output> curves;
    curves.reserve(9);
    pf::CurveStreams streams{};
    for (int n = 1; n <= 9; ++n) {
        curves.push_back(pf::Output::open("func_" + std::to_string(n) + ".idn", pf::kNPairStyle));
    }
    for (int n = 0; n < 9; ++n) streams[static_cast<std::size_t>(n)] = &curves[static_cast<std::size_t>(n)];
    const pf::Chi2minIo io{out, streams, kStage.program};
    run_ = pf::chi2min(*s_, *w_, s_->nparfit0.ifpar, set.nump, set.niter, io);
    for (pf::Output& c : curves) c.close();
}

pf::NPairResults Fit::results(const pf::NPairSettings& set) const {
    const pf::FitState& s = *s_;
    return pf::NPairResults{set.nump, s.parfit.fpar, w_->covariance_rows, s.fit.a,   s.idata.i1, s.idata.i2,
                            s.fit.v,  s.ipar,        s.par.trho,          s.par.txi, s.par.tq,   s.nparfit0.ifpar,
                            &run_};
}

}  // namespace

std::unique_ptr<pf::NPairProgram> make_fit() { return std::make_unique<Fit>(); }

}  // namespace polfitn
