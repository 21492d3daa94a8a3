// State of the N-pair fit: the records shared by the program and the core
// routines (funcnorm, vdv, chi2min), with their fixed capacities, and the
// transforms between the model parameters and the fit vector, and the code
// lists of a run.
//
// All arrays are 0-based: the element at 1-based position p is at index p-1.
// Two-index tables run the first index fastest: DR(i, k) is
// dr[(i-1) + kMaxWindowEnd*(k-1)], DNR(j, k) is dnr[(j-1) + kMaxAmplitudes*(k-1)].
//
// Parameter codes: c in 1..2*IPP is amplitude c, 2*IPP+k the position
// TRHO(k), 3*IPP+k the damping TXI(k). A fit vector of length N holds the
// parameters of ifpar(1..N-1) in that order, then the constant TC.
#pragma once

#include <cstddef>

#include "constants.h"
#include "powers.h"
#include "zeroed.h"

namespace pf {

// Capacities of the N-pair records besides kMaxPoints, kMaxFitVector and
// kMaxDesign (constants.h).
inline constexpr int kMaxPairs = 10;                  // IPP
inline constexpr int kMaxAmplitudes = 2 * kMaxPairs;  // 2*IPP
inline constexpr int kMaxCodes = 100;                 // entries of a code list
inline constexpr int kMaxWindowEnd = 100;             // last point of the fit window

// Fit window: first and last point (1-based) and the number of points.
struct IData {
    int i1 = 0;
    int i2 = 0;
    int m = 0;
};

// A code list and the fit vector length in use.
struct NParFit {
    int nump = 0;
    int ifpar[kMaxCodes] = {};
};

struct ParFit {
    double fpar[kMaxFitVector] = {};   // the fit vector
    double dfpar[kMaxFitVector] = {};  // the step of the current iteration
};

struct Par {
    double tq[kMaxAmplitudes] = {};   // amplitudes
    double tqp[kMaxAmplitudes] = {};  // normalised amplitudes sqrt(FN(j))*TQ(j)
    double trho[kMaxPairs] = {};      // pole-pair positions (log-abscissa)
    double txi[kMaxPairs] = {};       // pole-pair dampings
    double tc = 0.0;                  // constant
};

struct Fit {
    ZeroedArray<double, kMaxDesign> a;  // design matrix, row of point i at (i-i1)*N; then the covariance
    double b[kMaxPoints] = {};          // right-hand side, indexed by point
    double v[kMaxPoints] = {};          // weighted residuals, indexed by point
};

struct Data2bf {
    double x[kMaxPoints] = {};    // log-abscissae
    double y[kMaxPoints] = {};    // ordinates after the mode subtraction
    double sig[kMaxPoints] = {};  // standard errors
};

struct Deriv {
    double d[kMaxWindowEnd] = {};                 // inverse denominator at each point
    double dr[kMaxWindowEnd * kMaxPairs] = {};    // dD/dTRHO(k)
    double dx[kMaxWindowEnd * kMaxPairs] = {};    // dD/dTXI(k)
    double fn[kMaxAmplitudes] = {};               // squared basis norms
    double dnr[kMaxAmplitudes * kMaxPairs] = {};  // half dFN(j)/dTRHO(k)
    double dnx[kMaxAmplitudes * kMaxPairs] = {};  // half dFN(j)/dTXI(k)
};

// Position intervals, single precision, on the log-abscissa.
struct DataInt {
    float z1[kMaxPairs] = {};
    float z2[kMaxPairs] = {};
};

// Every record of one N-pair run. Owned by the program (it is large: allocate
// it on the heap), zero at the start, passed by reference to the core.
struct FitState {
    IData idata;
    NParFit nparfit;   // list and count of the current chi2min call
    NParFit nparfit0;  // the complete code list of the run
    int ipar = 0;      // IPP
    ParFit parfit;
    Par par;
    Fit fit;
    Data2bf data2bf;
    Deriv deriv;
    DataInt dataint;
    // exp(m*X(i)) for the window points, m = 0..2*(2*IPP)-2: the powers the
    // model takes (exp((j-1)*x), exp((2j-2)*x), exp(x)), computed once a point.
    ExpPowers<kMaxWindowEnd, 2 * kMaxAmplitudes - 1> powers;
};

// Index of DR(i, k), DX(i, k) and of the residual derivatives dvdr(i, k), dvdx(i, k).
inline std::size_t point_pair(int i, int k) { return static_cast<std::size_t>((i - 1) + kMaxWindowEnd * (k - 1)); }
// Index of DNR(j, k), DNX(j, k).
inline std::size_t basis_pair(int j, int k) { return static_cast<std::size_t>((j - 1) + kMaxAmplitudes * (k - 1)); }

// The model fields a fit vector maps to. `amp` is the amplitude a code in
// 1..2*IPP stands for (TQP in polfitn, the raw TQ in a program that fits
// amplitudes unscaled).
struct ParFields {
    double* amp;
    double* trho;
    double* txi;
    double* tc;
};

// FPAR(p) = field of code ifpar(p) for p = 1..n-1; FPAR(n) = TC.
void par2fit(const ParFields& par, int ipp, const int* ifpar, int n, double* fpar);
// The inverse: field of code ifpar(p) = FPAR(p); TC = FPAR(n). Fields whose
// code is not in the list keep their values.
void fit2par(const ParFields& par, int ipp, const int* ifpar, int n, const double* fpar);

// The complete code list of a run: the amplitude codes 1..2*IPP, then
// 2*IPP+k for every pair whose position is fitted, then 3*IPP+k for every
// pair whose damping is fitted; zeros after. Returns the number of codes.
int build_code_list(int ipp, const bool* fit_position, const bool* fit_damping, int* ifpar0);

// The entries of `codes` at positions 1..count whose value is at most
// 2*IPP, in order, into `sub` (zeros after); returns their number.
int amplitude_codes(int ipp, const int* codes, int count, int* sub);

// The same on the records: amplitude codes stand for TQP; IPP from ipar;
// the fit vector is FPAR of parfit. TQ is never touched.
void par2fit(FitState& s, const int* ifpar, int n);
void fit2par(FitState& s, const int* ifpar, int n);

}  // namespace pf
