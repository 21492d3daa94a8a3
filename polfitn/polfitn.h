// polfitn: fits IPP pairs of complex poles (at most 10) plus a constant to
// the curve of "id.dat", after subtracting the modes listed in "modes.id".
//
// Model at log-abscissa x: TC + sum over j = 1..2*IPP of TQ(j)*exp((j-1)*x)*D(x),
// D = 1 / product over k of 2*exp(x)*(cosh(x - TRHO(k)) + TXI(k)).
// An amplitude pre-fit (poles held) gives the start amplitudes and TC unless
// they come from an earlier run's "resu.idn"; the full fit then moves every
// listed parameter through chi2min, writing the model curve after each of its
// first nine iterations to "func_1.idn" .. "func_9.idn".
//
// The input stage, the result files and the life of the run are those of
// both N-pair programs (npair_io.h); polfitn's are the per-pair flags IFRHO
// and IFXI, the window within the first 100 points, and the fit below.
#pragma once

#include <memory>
#include <vector>

#include "chi2min.h"
#include "fitstate.h"
#include "npair_io.h"

namespace polfitn {

inline constexpr pf::NPairStage kStage{"polfitn", pf::PairFlags::RhoXi, pf::kMaxWindowEnd};

// The fit of polfitn over the records of the fit state.
class Fit final : public pf::NPairProgram {
public:
    Fit();
    pf::NPairRecords records() override;
    // The constant estimate (IFLAG = 2) or the amplitude pre-fit, the
    // initial parameters, then the full fit.
    void fit(const pf::NPairSettings& set, pf::Output& out) override;
    pf::NPairResults results(const pf::NPairSettings& set) const override;
    // Closes the curve files of the full fit.
    void finish() override;

    const pf::FitState& state() const { return *s_; }

private:
    // TC = the weighted mean of what the pole pairs leave of the curve, with
    // the amplitudes of an earlier run.
    void estimate_constant();
    // One chi2min iteration over the amplitudes and TC with the poles held,
    // its curve to "func_0.idn".
    void prefit_amplitudes(const pf::NPairSettings& set, pf::Output& out);
    // Every listed parameter, NITER iterations, the curves to func_1..func_9.
    void full_fit(const pf::NPairSettings& set, pf::Output& out);

    std::unique_ptr<pf::FitState> s_;
    std::unique_ptr<pf::Chi2minWork> w_;
    std::vector<pf::Output> curves_;
};

}  // namespace polfitn
