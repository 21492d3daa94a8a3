// polfitn0: fits IPP pairs of complex poles (at most 10) plus a constant to
// the curve of "id.dat", after subtracting the modes listed in "modes.id".
//
// Model at natural-log abscissa x, for IPP pole pairs:
//   P(x) = product over k of 2*exp(x - TRHO(k))*(cosh(x - TRHO(k)) + TXI(k)),
//          each factor s^2 + 2*TXI(k)*s + 1 with s = exp(x - TRHO(k)),
//   Q(x) = sum over j = 1..2*IPP of TQ(j)*exp((j-1)*x),
//   model(x) = TC + Q/P.
// The pole part tends to TQ(1) far below every position and to 0 far above.
// The amplitudes are fitted as they stand (no basis norms); the start
// amplitude is the drop of the curve across the window. No curve files are
// written.
//
// The input stage, the result files and the summary are those of
// both N-pair programs (npair_io.h); polfitn0's are the one flag IFPOLE per
// pair, a window anywhere in the curve, and the model and fit below.
#pragma once

#include "fitstate.h"
#include "gnstep.h"
#include "npair_io.h"
#include "output.h"
#include "zeroed.h"

namespace polfitn0 {

// The window may lie anywhere in the curve; the fit vector carries the
// amplitudes TQ as they stand.
inline constexpr pf::NPairStage kStage{"polfitn0", pf::PairFlags::Pole, pf::kMaxPoints, "TQ"};

// With every flag in 0..2 the fit vector holds at most 1 + 4*IPP entries, so
// no window of the curve can overflow the design matrix.
static_assert(pf::kMaxPoints * (1 + 4 * pf::kMaxPairs) <= pf::kMaxDesign,
              "the design matrix holds every window of the curve");

// The parameter record: 41 values, TQ(1..20), TRHO(1..10), TXI(1..10), TC.
struct Par {
    double tq[pf::kMaxAmplitudes] = {};
    double trho[pf::kMaxPairs] = {};
    double txi[pf::kMaxPairs] = {};
    double tc = 0.0;
};
static_assert(sizeof(Par) == 41 * sizeof(double), "the parameter record holds 41 values");

// Every value of one run. It is large: allocate it on the heap. Arrays
// indexed by point hold position i-1 for point i.
struct State {
    // The shared records.
    int ipar = 0;          // IPP
    pf::NParFit nparfit;   // count of the current iteration
    pf::NParFit nparfit0;  // the complete code list of the run
    pf::ParFit parfit;     // fit vector and step
    Par par;

    // The program's own data: the curve, the window, the position intervals,
    // the design matrix, the right-hand side, the residuals, the solve's work.
    pf::Data2bf data2bf;  // log-abscissae, ordinates after the mode subtraction, SIG (1 in the window)
    pf::IData idata;      // the fit window
    pf::DataInt dataint;  // interval of TRHO(k), natural logarithms
    pf::ZeroedArray<double, pf::kMaxDesign> a;  // design matrix of the window rows; then the covariance
    double b[pf::kMaxPoints] = {};              // residuals at the start of an iteration
    double v[pf::kMaxPoints] = {};              // residuals of the last evaluation
    pf::GnWork work;
    // exp((j-1)*X(i)), j = 1..2*IPP, at each point: computed once a point.
    pf::ExpPowers<pf::kMaxPoints, pf::kMaxAmplitudes> powers;
};

// The fields the fit vector maps to: the amplitude codes stand for TQ itself.
pf::ParFields fields(Par& p);

// P(x): starts from 1 and takes the pairs in order,
// P = (cosh(x - TRHO(k)) + TXI(k)) * (2*exp(x - TRHO(k))*P).
double denominator(int ipp, const Par& p, double x);
// The same, keeping exp(x - TRHO(k)) and cosh(x - TRHO(k)) in ex[k-1], ch[k-1].
double denominator(int ipp, const Par& p, double x, double* ex, double* ch);

// Q(x), the terms added in increasing j.
double numerator(int ipp, const Par& p, double x);
// The same from the powers e[j-1] = exp((j-1)*x).
double numerator(int ipp, const Par& p, const double* e);

// (Y(i) - Q/P - TC)/SIG(i) into r(i) for every window point.
void residuals(const State& s, double* r);

// The weighted mean over the window of what the pole pairs leave of the
// curve, S1/S0 with S0 = sum of 1/SIG^2 and S1 = sum of (Y - Q/P)/SIG^2.
double start_constant(const State& s);

// The design matrix of the window rows, n columns for the codes
// ifpar(1..n-1) and TC: the derivatives of the residuals with respect to the
// fitted parameters. Each element is announced by a trace record with the
// point, the column and the code.
void fill_design(State& s, const int* ifpar, int n, pf::Output& out);

// The fit of polfitn0 over its own records: the start amplitude and
// constant, the initial parameters, the fit vector, then NITER iterations.
// Returns what they saw.
pf::GnRun fit(State& s, const pf::NPairSettings& set, pf::Output& out);

// What the result files and the summary are written from, after the fit.
pf::NPairResults results(const State& s, const pf::NPairSettings& set, const pf::GnRun& run);

}  // namespace polfitn0
