/*
 * Moves parameters between the model fields and the flat fit vector, and builds the code lists
 * that define its order. Both directions resolve codes through field_of, so they cannot disagree
 * on the mapping.
 */
#include "fitstate.h"

namespace pf {

namespace {

// The field a parameter code stands for. The ranges are tested in the order
// amplitude, position, damping.
double& field_of(const ParFields& par, int ipp, int c) {
    // With two pairs, code 4 is amp[3], code 5 trho[0] and code 8 txi[1]. Codes must start at 1:
    // the zero padding of a list would index before the array.
    if (c <= 2 * ipp) return par.amp[c - 1];
    if (c <= 3 * ipp) return par.trho[c - 2 * ipp - 1];
    return par.txi[c - 3 * ipp - 1];
}

ParFields fields_of(FitState& s) { return ParFields{s.par.tqp, s.par.trho, s.par.txi, &s.par.tc}; }

}  // namespace

void par2fit(const ParFields& par, int ipp, const int* ifpar, int n, double* fpar) {
    for (int p = 1; p <= n - 1; ++p) fpar[p - 1] = field_of(par, ipp, ifpar[p - 1]);
    fpar[n - 1] = *par.tc;
}

void fit2par(const ParFields& par, int ipp, const int* ifpar, int n, const double* fpar) {
    for (int p = 1; p <= n - 1; ++p) field_of(par, ipp, ifpar[p - 1]) = fpar[p - 1];
    *par.tc = fpar[n - 1];
}

int build_code_list(int ipp, const bool* fit_position, const bool* fit_damping, int* ifpar0) {
    int pos = 0;
    for (int j = 1; j <= 2 * ipp; ++j) ifpar0[pos++] = j;
    for (int k = 1; k <= ipp; ++k) {
        if (fit_position[k - 1]) ifpar0[pos++] = 2 * ipp + k;
    }
    for (int k = 1; k <= ipp; ++k) {
        if (fit_damping[k - 1]) ifpar0[pos++] = 3 * ipp + k;
    }
    // Clearing the tail removes codes left by an earlier, longer list.
    for (int p = pos; p < kMaxCodes; ++p) ifpar0[p] = 0;
    return pos;
}

int amplitude_codes(int ipp, const int* codes, int count, int* sub) {
    int na = 0;
    for (int p = 1; p <= count; ++p) {
        // Amplitudes have the lowest codes, so one comparison selects them.
        if (codes[p - 1] <= 2 * ipp) sub[na++] = codes[p - 1];
    }
    for (int p = na; p < kMaxCodes; ++p) sub[p] = 0;
    return na;
}

void par2fit(FitState& s, const int* ifpar, int n) { par2fit(fields_of(s), s.ipar, ifpar, n, s.parfit.fpar); }

void fit2par(FitState& s, const int* ifpar, int n) { fit2par(fields_of(s), s.ipar, ifpar, n, s.parfit.fpar); }

}  // namespace pf
