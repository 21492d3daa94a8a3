// The fit of polfitn: the start constant or the amplitude pre-fit, then the
// full fit through chi2min with its curve files.
#include <cmath>
#include <string>
#include <vector>

#include "chi2min.h"
#include "curve_window.h"
#include "fitstate.h"
#include "polfitn.h"

namespace polfitn {

namespace {

// TC = the weighted mean of what the pole pairs leave of the curve, with
// the amplitudes of an earlier run.
void estimate_constant(pf::FitState& s) {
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

// One chi2min iteration over the amplitudes and TC with the poles held,
// its curve to "func_0.idn".
void prefit_amplitudes(pf::FitState& s, pf::Chi2minWork& w, const pf::NPairSettings& set, pf::Output& out) {
    const int na = pf::amplitude_codes(s.ipar, s.nparfit0.ifpar, set.nump, s.nparfit.ifpar);
    pf::print_code_list(out, " Na, ifpar ", na, s.nparfit.ifpar);
    pf::Output curve = pf::Output::open("func_0.idn", pf::kNPairStyle);
    pf::CurveStreams streams{};
    streams[0] = &curve;
    pf::chi2min(s, w, s.nparfit.ifpar, na, 1, pf::Chi2minIo{out, streams, kStage.program});
    curve.close();
}

// Every listed parameter, NITER iterations, the curves to func_1..func_9,
// which are complete when it returns: they are kept before the result
// files are written, so that a curve that cannot be written stops the run
// first.
pf::GnRun full_fit(pf::FitState& s, pf::Chi2minWork& w, const pf::NPairSettings& set, pf::Output& out) {
    std::vector<pf::Output> curves;
    curves.reserve(9);
    pf::CurveStreams streams{};
    for (int n = 1; n <= 9; ++n) {
        curves.push_back(pf::Output::open("func_" + std::to_string(n) + ".idn", pf::kNPairStyle));
    }
    for (int n = 0; n < 9; ++n) streams[static_cast<std::size_t>(n)] = &curves[static_cast<std::size_t>(n)];
    const pf::Chi2minIo io{out, streams, kStage.program};
    pf::GnRun run = pf::chi2min(s, w, s.nparfit0.ifpar, set.nump, set.niter, io);
    for (pf::Output& c : curves) c.close();
    return run;
}

}  // namespace

pf::GnRun fit(pf::FitState& s, pf::Chi2minWork& w, const pf::NPairSettings& set, pf::Output& out) {
    if (set.iflag == 2) {
        estimate_constant(s);
    } else {
        prefit_amplitudes(s, w, set, out);
    }
    pf::print_initial_parameters(out, s.ipar, s.par.tc, s.par.tq, s.par.trho, s.par.txi);
    return full_fit(s, w, set, out);
}

pf::NPairResults results(const pf::FitState& s, const pf::Chi2minWork& w, const pf::NPairSettings& set,
                         const pf::GnRun& run) {
    pf::NPairResults r = pf::npair_results(s, set, run);
    r.covariance_rows = w.covariance_rows;
    r.covariance = s.fit.a;
    r.v = s.fit.v;
    return r;
}

}  // namespace polfitn
