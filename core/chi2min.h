// The N-pair minimiser: a fixed number of iterations of the shared
// Gauss-Newton iteration (gnstep.h) with the model of funcnorm/vdv over the
// parameters named by a code list and the confinement of positions and
// dampings, with the trace on standard output. After each of its first nine
// iterations it writes the model curve to the curve stream of that iteration.
#pragma once

#include <array>
#include <vector>

#include "fitstate.h"
#include "gnstep.h"
#include "output.h"

namespace pf {

// Work arrays of the minimiser; they live for the whole run.
struct Chi2minWork {
    GnWork gn;
    double dvdr[kMaxWindowEnd * kMaxPairs] = {};
    double dvdx[kMaxWindowEnd * kMaxPairs] = {};
    // Rows of the covariance held in the A block of the fit record: the count
    // of the last iteration whose solve succeeded, 0 when the last iteration
    // of the run failed or no iteration has run yet.
    int covariance_rows = 0;
};

// Curve stream n (1..9) at index n-1; an iteration whose stream is null
// writes no curve.
using CurveStreams = std::array<Output*, 9>;

// What chi2min writes to besides the records.
struct Chi2minIo {
    Output& out;  // the trace
    const CurveStreams& curves;
    const char* program;  // name in the warning of a failed solve
};

// What the N-pair confinement needs: the code list of the fit vector, IPP,
// the current positions and dampings, the position intervals.
struct Bounds {
    int ipp;
    const int* ifpar;
    int n;  // fit vector length (codes 1..n-1)
    const double* trho;
    const double* txi;
    const float* z1;
    const float* z2;
};

// The confinement rule of the N-pair programs: the common factor that keeps
// every fitted position inside [z1, z2] and lets no damping fall below a
// tenth of its value. Prints, for each position code, the ratio with the
// interval and the step when trace_positions is set, and the ratio for every code.
// `floors`, when given, receives the fit-vector positions (0-based) of the
// dampings whose rule shortened the step (they would have fallen below a tenth).
double npair_confinement(Output& out, const Bounds& b, const double* dfpar, bool trace_positions,
                         std::vector<int>* floors = nullptr);

// chi2min(ifpar, npf, niter): needs IPP, the window, X, Y, SIG, TQ, TRHO,
// TXI, TC and the position intervals in the records. Leaves the fitted
// parameters in par (TQ and TQP consistent), the last fit vector and step in
// parfit, the residuals at the returned parameters in V, the covariance of
// the last iteration in the A block and the norms in deriv.
// An iteration whose solve fails keeps its parameters: its trace ends with
// the solve's status, one warning goes to standard error, its curve is still
// written.
// Returns what the iterations saw, for the verdict.
GnRun chi2min(FitState& s, Chi2minWork& w, const int* ifpar, int npf, int niter, const Chi2minIo& io);

// One curve record set: i2 with "   Nombre de points", then X(i)/ln10 and 0.
// for the points before the window and X(i)/ln10 with the model without TC
// for the window points.
void write_curve(Output& curve, const FitState& s);

}  // namespace pf
