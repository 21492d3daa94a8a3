// polfit2: fits one pair of complex poles plus a constant to the curve of
// "cpl.dat", after subtracting the modes listed in "modes.id".
//
// At log-abscissa t, with u = t - TRHO and D = (cosh(u) + TXI)*2, the model is
//     TA/D + TB*exp(-u)/D + TC
// (a bump and a sigmoid sharing the pole pair). FPAR = (TA, TB, TC, TRHO, TXI);
// the first Nump of them are fitted by NITER Gauss-Newton iterations, each
// step confined so that TRHO stays in [XMIN, XMAX] and TXI stays positive, and
// cut to a third (at most five times) while the chi-square is above its value
// at the start of the iteration. Every stage is traced on standard output.
#pragma once

#include "constants.h"
#include "gnstep.h"
#include "listread.h"
#include "output.h"
#include "zeroed.h"

namespace polfit2 {

inline constexpr pf::Style kStyle = pf::kNineDigitStyle;

// The parameters, in the order in which Nump counts them: their slots in FPAR.
inline constexpr int kModelParams = 5;
inline constexpr int kTA = 0;    // bump amplitude
inline constexpr int kTB = 1;    // sigmoid amplitude
inline constexpr int kTC = 2;    // constant
inline constexpr int kTRHO = 3;  // pole position
inline constexpr int kTXI = 4;   // damping

// Settings read from "input.id2".
struct Settings {
    int Nump = 0;     // number of parameters fitted, from the front of FPAR
    int NITER = 0;    // number of iterations
    double XMIN = 0;  // fit window and bounds of TRHO (natural logarithms)
    double XMAX = 0;
    int IFLAG = 0;  // 0: computed start, 1: fstappr.id2, 2: resu.id2
};

// Everything one run works on. Arrays are 0-based: point i is at index i-1.
struct Run {
    Settings set;

    int npts = 0;
    double X[pf::kMaxPoints] = {};    // log-abscissae
    double Y[pf::kMaxPoints] = {};    // ordinates, modes subtracted
    double SIG[pf::kMaxPoints] = {};  // standard errors
    int i1 = 1, i2 = 0, M = 0;        // fit window (1-based point numbers)

    double FPAR[kModelParams] = {};
    double DFPAR[kModelParams] = {};

    double B[pf::kMaxPoints] = {};              // weighted residuals, right-hand side of the solve
    double V[pf::kMaxPoints] = {};              // linear prediction, then residuals after the step
    pf::ZeroedArray<double, pf::kMaxDesign> a;  // design matrix; covariance after the solve
    pf::GnWork gn;                              // copies of the system, the solve's work

    // What the iterations saw, for the verdict; run.left_covariance(): the
    // covariance in a holds for the final parameters (the last solve succeeded).
    pf::GnRun run;
};

// Input stage (input.cpp).
Settings read_settings(pf::ListReader& in, pf::Output& out);
// TRHO, TXI from "fstappr.id2" (IFLAG = 1), or TRHO, TXI, TA, TB from the
// results file of an earlier run (IFLAG = 2).
void read_first_approximation(Run& r);
// npts, then the pairs s, y; the abscissae become natural logarithms.
void read_curve(pf::ListReader& in, Run& r);
// i1: first point not below XMIN; i2: last point not above XMAX. A window
// holding a point outside the bounds, or none, is rejected.
void choose_window(Run& r);
// SIG = 1 over the window, "header.id".
void prepare_window(Run& r);
// TC from the lower end of the window; TB and TA from the ends and the peak
// (unless read from resu.id2); TRHO mid-window and TXI = 1 when computed;
// then TC is the weighted mean of what the pole terms leave. Printed.
void start_values(Run& r, pf::Output& out);

// Fit (fit.cpp): NITER iterations; with none, V holds the residuals at the
// start values.
void fit(Run& r, pf::Output& out);

// p = 1/D and q = exp(-u)/D at log-abscissa x, u = x - TRHO,
// D = (cosh(u) + TXI)*2, and their derivatives with respect to TRHO and TXI.
struct Terms {
    double p, q;
    double dp_drho, dp_dxi, dq_drho, dq_dxi;
};
Terms terms(double x, double TRHO, double TXI);
// p and q alone, the derivatives left zero: what a residual needs.
Terms residual_terms(double x, double TRHO, double TXI);

// Result files (results.cpp): the four files, the fitted values and the
// residuals in them rounded to single precision.
void write_results(const Run& r);
// The summary "polfit2.json" and the verdict line, after the result files:
// the fitted values as the fit left them (unrounded); besides the common
// keys, pairs (TRHO and TXI of the pair, fitted or held).
void write_summary(const Run& r);

}  // namespace polfit2
