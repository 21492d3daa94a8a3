// The pieces of one Gauss-Newton iteration that do not depend on the model:
// the scaled solve with its trace, the confinement of the step, the
// application of the step, the trace of an evaluation, the step cut and the
// covariance. chi2min (the N-pair minimiser) and any program with an
// iteration of its own over the same parameter codes put an iteration
// together from them:
//
//   design matrix into a, residuals into b   (the model's own work)
//   ier = gn_solve(...)                      DIAGN .. DFPAR avant confinement
//   if ier != 0: gn_warn_no_step(...), keep the parameters
//   ratio = gn_confine(...); gn_apply(...)
//   loop: evaluate the model, gn_trace_evaluation(...),
//         while gn_cut(...) re-evaluate
//   gn_covariance(...)
//
// Arrays indexed by point (b, v) hold 400 entries, position i-1 for point i;
// the design matrix holds the window rows i1..i2, n columns, row after row.
#pragma once

#include "fitstate.h"
#include "output.h"
#include "zeroed.h"

namespace pf {

// Work arrays of the solve; they live for the whole run.
struct GnWork {
    int ipiv[kMaxFitVector] = {};
    double aux[2 * kMaxFitVector] = {};
    double diagn[kMaxFitVector] = {};   // column scaling
    ZeroedArray<double, kMaxDesign> aa;  // design matrix before the solve
    double bb[kMaxPoints] = {};         // right-hand side before the solve
};

// Sum of v(i)^2 for i = i1..i2, in increasing i.
double sum_squares(const double* v, int i1, int i2);

// From a filled design matrix a and right-hand side b (the residuals at the
// current parameters): keeps copies, scales the columns (trace "DIAGN" and
// the scales), prints the " MATRICE A" rows and "B ", solves with the
// covariance requested and prints "IER". When ier is 0 it goes on: the
// linearly predicted residuals into v and their sum of squares into chi2l
// ("V from linear minimization"), then the step in parameter units into
// dfpar ("DFPAR avant confinement"). When ier is not 0 it returns right after
// the "IER" record, v and dfpar untouched. Returns ier.
int gn_solve(Output& out, GnWork& w, double* a, double* b, double* v, int i1, int i2, int n,
             double* dfpar, double& chi2l);

// What the confinement needs: the code list of the fit vector, IPP, the
// current positions and dampings, the position intervals.
struct Bounds {
    int ipp;
    const int* ifpar;
    int n;                // fit vector length (codes 1..n-1)
    const double* trho;
    const double* txi;
    const float* z1;
    const float* z2;
};

// The common factor that keeps every fitted position inside [z1, z2] and lets
// no damping fall below a tenth of its value. Prints, for each position
// code, " ratio,kpp,z2(kpp),trho(kpp),drho " when trace_positions is set,
// and " ratio " for every code.
double gn_confine(Output& out, const Bounds& b, const double* dfpar, bool trace_positions);

// dfpar(p) = ratio*dfpar(p), fpar(p) = fpar(p) + dfpar(p), p = 1..n.
void gn_apply(double ratio, double* fpar, double* dfpar, int n);

// "DFPAR", "FPAR ", "CHI2, CHI2INIT, CHI2L ", "V" with their values.
void gn_trace_evaluation(Output& out, const double* dfpar, const double* fpar, int n, double chi2,
                         double chi2init, double chi2l, const double* v, int i1, int i2);

// The step cut: when chi2 > chi2prev and fewer than five cuts were made,
// takes two thirds of the step back, keeps a third as the step, counts the
// cut, prints "CUTSTEP" and returns true (the caller moves the model
// parameters and evaluates again). Otherwise returns false.
bool gn_cut(Output& out, double chi2, double chi2prev, int& ncutstep, double* fpar, double* dfpar, int n);

// Unscales the covariance left by the solve in a (n x n) and prints
// "COVARIANCE" with its rows.
void gn_covariance(Output& out, double* a, const double* diagn, int n);

// The one line on standard error for a failed solve of iteration k:
// "<program>: warning: iteration <k>: the least-squares solve returned IER = <ier>; no step taken".
void gn_warn_no_step(const char* program, int k, int ier);

}  // namespace pf
