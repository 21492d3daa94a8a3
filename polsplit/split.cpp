// The split of the run's numerator, and the mode list of its pairs.
#include <cmath>
#include <stdexcept>

#include "fitstate.h"
#include "funcnorm.h"
#include "modes_file.h"
#include "polsplit.h"

namespace polsplit {

// Prepares a fit state holding just what the norms need: the pair count, the window and its
// abscissae. x must have at least i2 values. The weights are set to 1 within the window, so errors
// of the data play no part.
PolfitnNorms::PolfitnNorms(int pairs, int i1, int i2, const std::vector<double>& x)
    : state_(std::make_shared<pf::FitState>()) {
    pf::FitState& s = *state_;
    s.ipar = pairs;
    s.idata = pf::IData{i1, i2, i2 - i1 + 1};
    for (int i = 1; i <= i2; ++i) s.data2bf.x[i - 1] = x[static_cast<std::size_t>(i - 1)];
    for (int i = i1; i <= i2; ++i) s.data2bf.sig[i - 1] = 1.0;
}

// Although const, this overwrites the shared state, and copies of the object share it too, so
// calls must not overlap. The poles go in before basis_norms, because FN depends on them. With TQP
// = 6 and FN = 4 the result is 3.
std::vector<double> PolfitnNorms::tq(std::span<const double> tqp, const std::vector<ident::Pair>& poles) const {
    pf::FitState& s = *state_;
    for (std::size_t k = 0; k < poles.size(); ++k) {
        s.par.trho[k] = poles[k].lw;
        s.par.txi[k] = poles[k].xi;
    }
    pf::basis_norms(s);
    std::vector<double> out(tqp.size());
    for (std::size_t j = 0; j < tqp.size(); ++j) out[j] = tqp[j] / std::sqrt(s.deriv.fn[j]);
    return out;
}

polident::PairsOf polfitn_pairs(const polident::PairSlots& slots, const PolfitnNorms& norms) {
    // Captured by value, so the function outlives the arguments. The norms are worked out anew for
    // each vector it is given, as they change with the poles.
    return [slots, norms](const std::vector<double>& v, std::vector<ident::Pair>& out) {
        out = polident::pair_poles(slots, v);
        std::vector<double> tq = norms.tq(std::span<const double>(v.data(), 2 * slots.pairs()), out);
        double rho_sum = 0;
        for (const auto& p : out) rho_sum += p.lw;
        // Takes out polfitn's extra factor: for TRHO of 1 and 2, TQ is multiplied by exp(-3),
        // about 0.0498.
        const double scale = std::exp(-rho_sum);
        for (double& q : tq) q *= scale;
        return ident::tq_to_amplitudes(tq, out);
    };
}

Split split_run(const Run& run) {
    Split split;
    for (double x : run.v)
        if (!std::isfinite(x)) {
            split.why = "its values are not all finite numbers: the fit diverged";
            return split;
        }
    // No pairs counts as a successful split, so a mode list can still be written, holding the
    // known modes alone.
    if (run.pairs() == 0) {
        split.done = true;
        return split;
    }
    // Past the return above, norms is set exactly when the program is polfitn.
    const polident::PairsOf pairs_of =
        run.norms ? polfitn_pairs(run.slots, *run.norms) : polident::polfitn0_pairs(run.slots);
    try {
        split.pairs = polident::split_pairs(run.v, run.summary.covariance, run.summary.reduced_chi2, pairs_of);
        split.done = true;
    } catch (const std::runtime_error& e) {
        split.why = e.what();
    }
    return split;
}

std::string modes_text(const Run& run, const Split& split) {
    std::vector<polident::ModeEntry> entries;
    for (std::size_t k = 0; k < split.pairs.pairs.size(); ++k) {
        const ident::Pair& p = split.pairs.pairs[k];
        // p.lw goes in unchanged as rho, since modes.id holds the same ln s as TRHO.
        entries.push_back({{2, p.lw, p.xi, p.a, p.b},
                           "pair " + std::to_string(k + 1) + " of " + run.program + " (a and b split from its TQ)"});
    }
    return polident::modes_text(run.known, entries, "number of entries (rho = ln s, as " + run.program + "'s TRHO)");
}

}  // namespace polsplit
