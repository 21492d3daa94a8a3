// The shared stages of the two N-pair programs, polfitn and polfitn0: the
// input stage (the settings with the code list, the start values, the curve
// "id.dat" and its fit window, "header.id", the common start values), the
// initial-parameter printout, the result files and the summary.
// They differ in the layout of the per-pair flags and in the last point a
// fit window may reach; everything else a program adds is its fit.
#pragma once

#include <string>
#include <vector>

#include "curve_window.h"
#include "fitstate.h"
#include "gnstep.h"
#include "listread.h"
#include "output.h"

namespace pf {

inline constexpr Style kNPairStyle = kNineDigitStyle;

// The flags of the per-pair record of "input.idn", after z1 and z2.
enum class PairFlags {
    RhoXi,  // IFRHO IFXI: each 1 when TRHO(k), TXI(k) is fitted, 0 when held (polfitn)
    Pole,   // IFPOLE: 0 nothing, 1 the position, 2 the position and the damping (polfitn0)
};

// What differs between the input stages of the two programs.
struct NPairStage {
    const char* program;
    PairFlags flags;
    int last_window_point;  // the window must end at or before this point of the curve
    const char* amplitude;  // the name of the amplitudes in the fit vector: "TQP" (normalised) or "TQ"
};

// The settings of a run besides IPP, the intervals and the code list.
struct NPairSettings {
    int niter = 0;      // iterations of the fit
    double xmin = 0.0;  // fit window, natural logarithms
    double xmax = 0.0;
    int nump = 0;   // fit vector length of the full fit
    int iflag = 0;  // 0: start from the intervals, 1: fstappr.idn, 2: resu.idn
    int npts = 0;   // points of the curve
};

// The records the input stage fills, wherever the program keeps them.
struct NPairRecords {
    int* ipp;
    NParFit* codes;      // the complete code list of the run
    DataInt* intervals;  // z1, z2
    Data2bf* curve;      // X, Y, SIG
    IData* window;
    double* tq;  // start values
    double* trho;
    double* txi;
};

// The records of a program's state that holds them under the names of the
// fit state (polfitn's FitState, polfitn0's own State).
template <class State>
NPairRecords npair_records(State& s) {
    return NPairRecords{&s.ipar, &s.nparfit0, &s.dataint, &s.data2bf, &s.idata, s.par.tq, s.par.trho, s.par.txi};
}

// The input stage: opens "input.idn", "id.dat" and "modes.id"; reads IPP,
// NITER, the window and the pair records in the layout of `stage`, checks
// Nump and the flags, builds and prints the code list; reads IFLAG (printed)
// and the start-value file it names; reads the curve, subtracts the old
// modes, chooses the window (checked against `stage`) and prints it; closes
// the three files; writes "header.id"; then sets SIG = 1 over the window,
// TQ = 0 when IFLAG <= 1, and TRHO, TXI from the intervals when IFLAG = 0.
NPairSettings read_npair_input(const NPairStage& stage, const NPairRecords& rec, Output& out);

// The stages read_npair_input is made of, for the unit tests.

// Reads IPP. Above 10: prints "IPP SHOULD BE AT MOST " 10 "; IPP=" IPP and
// stops (status 1); below 0: InputError.
int read_pair_count(ListReader& in, Output& out);
// A position bound read as a base-10 logarithm, made natural in double
// precision and rounded back to single precision.
float natural_bound(float z);
// Rejects an empty window and one that ends after point `last_allowed`, the
// most points `program` fits.
void check_window(const std::string& file, int i1, int i2, int last_allowed, const char* program);
// label, count, then all 100 entries of a code list (" Ifpar0 ", " Na, ifpar ").
void print_code_list(Output& out, const char* label, int count, const int* codes);
// IFLAG = 1: TRHO(1..IPP), TXI(1..IPP) from "fstappr.idn", taken as they are;
// IFLAG = 2: TRHO, TXI (printed interleaved), TQ(1..2*IPP) (printed) from
// "resu.idn". Any other IFLAG reads nothing.
void read_first_approximation(int iflag, int ipp, double* trho, double* txi, double* tq, Output& out);

// "Number of pairs of poles: " IPP, "Initial parameters :  TC " and TC,
// "Initial parameters : TQ, TRHO, TXI" and the three arrays.
void print_initial_parameters(Output& out, int ipp, double tc, const double* tq, const double* trho, const double* txi);

// Everything the result files are written from.
struct NPairResults {
    int nump;                  // fit vector length
    const double* fpar;        // fit vector
    int covariance_rows;       // 0: no covariance is known
    const double* covariance;  // covariance_rows x covariance_rows, row after row
    int i1, i2;                // fit window
    const double* v;           // residuals, indexed by point
    int ipp;
    const double* trho;
    const double* txi;
    const double* tq;
    const int* codes;  // the code list of the fit vector (nump - 1 codes, then TC)
    const GnRun* run;  // what the fit's iterations saw
};

// What the result files are written from in a program's state that holds
// the records under the names of the fit state; the covariance and the
// residuals, kept apart by each program, are the program's to set.
template <class State>
NPairResults npair_results(const State& s, const NPairSettings& set, const GnRun& run) {
    return NPairResults{.nump = set.nump,
                        .fpar = s.parfit.fpar,
                        .covariance_rows = 0,
                        .covariance = nullptr,
                        .i1 = s.idata.i1,
                        .i2 = s.idata.i2,
                        .v = nullptr,
                        .ipp = s.ipar,
                        .trho = s.par.trho,
                        .txi = s.par.txi,
                        .tq = s.par.tq,
                        .codes = s.nparfit0.ifpar,
                        .run = &run};
}

// The four result files ".idn": the fit vector, the covariance, the window's
// residuals, then TRHO "    rho", TXI "    xi", TQ "    amplitudes ".
void write_results(const NPairResults& r);

// The names of the fit vector's entries: "TQP(j)" or "TQ(j)" (stage.amplitude),
// "TRHO(k)", "TXI(k)", then "TC".
std::vector<std::string> npair_names(const char* amplitude, int ipp, const int* codes, int nump);

// The summary "<program>.json" and the verdict line, after the result files;
// besides the common keys: pairs (TRHO and TXI of every pair, fitted or
// held) and amplitudes (TQ).
void write_npair_summary(const NPairStage& stage, const NPairResults& r);

}  // namespace pf
