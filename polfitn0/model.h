// The records and the model of polfitn0.
//
// Model at natural-log abscissa x, for IPP pole pairs:
//   P(x) = product over k of 2*exp(x - TRHO(k))*(cosh(x - TRHO(k)) + TXI(k)),
//          each factor s^2 + 2*TXI(k)*s + 1 with s = exp(x - TRHO(k)),
//   Q(x) = sum over j = 1..2*IPP of TQ(j)*exp((j-1)*x),
//   model(x) = TC + Q/P.
// The pole part tends to TQ(1) far below every position and to 0 far above.
// The amplitudes are fitted as they stand (no basis norms).
#pragma once

#include "fitstate.h"
#include "gnstep.h"
#include "output.h"
#include "zeroed.h"

namespace polfitn0 {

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
    int ipar = 0;                // IPP
    pf::NParFit nparfit;         // count of the current iteration
    pf::NParFit nparfit0;        // the complete code list of the run
    pf::ParFit parfit;           // fit vector and step
    Par par;

    // The program's own data: the curve, the window, the position intervals,
    // the design matrix, the right-hand side, the residuals, the solve's work.
    double x[pf::kMaxPoints] = {};    // log-abscissae
    double y[pf::kMaxPoints] = {};    // ordinates after the mode subtraction
    double sig[pf::kMaxPoints] = {};  // standard errors (1 in the window)
    int i1 = 0;
    int i2 = 0;
    int m = 0;
    float z1[pf::kMaxPairs] = {};     // interval of TRHO(k), natural logarithms
    float z2[pf::kMaxPairs] = {};
    pf::ZeroedArray<double, pf::kMaxDesign> a;  // design matrix of the window rows; then the covariance
    double b[pf::kMaxPoints] = {};    // residuals at the start of an iteration
    double v[pf::kMaxPoints] = {};    // residuals of the last evaluation
    pf::GnWork work;
};

// The fields the fit vector maps to: the amplitude codes stand for TQ itself.
pf::ParFields fields(Par& p);

// P(x): starts from 1 and takes the pairs in order,
// P = (cosh(x - TRHO(k)) + TXI(k)) * (2*exp(x - TRHO(k))*P).
double denominator(int ipp, const Par& p, double x);

// Q(x), the terms added in increasing j.
double numerator(int ipp, const Par& p, double x);

// (Y(i) - Q/P - TC)/SIG(i) into r(i) for every window point.
void residuals(const State& s, double* r);

// The weighted mean over the window of what the pole pairs leave of the
// curve, S1/S0 with S0 = sum of 1/SIG^2 and S1 = sum of (Y - Q/P)/SIG^2.
double start_constant(const State& s);

// The design matrix of the window rows, n columns for the codes
// ifpar(1..n-1) and TC: the derivatives of the residuals with respect to the
// fitted parameters. Each element is announced by a " rempl. de A; I,jp,k "
// record with the point, the column and the code.
void fill_design(State& s, const int* ifpar, int n, pf::Output& out);

}  // namespace polfitn0
