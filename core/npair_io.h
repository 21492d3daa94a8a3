// Files and records of the N-pair programs: the settings checks, the code
// list, the start-value files, the curve "id.dat" and its fit window,
// "header.id", the initial-parameter printout and the four result files.
// The records are plain arrays, so a program may keep them in the fit state
// or in data of its own.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "curve_window.h"
#include "listread.h"
#include "output.h"

namespace pf {

// Reads IPP. Above 10: prints "IPP SHOULD BE AT MOST " 10 "; IPP=" IPP and
// stops (status 1); below 0: InputError.
int read_pair_count(ListReader& in, Output& out);

// Reads XMIN, XMAX (base-10 logarithms) and returns them as natural ones.
void read_window_bounds(ListReader& in, double& xmin, double& xmax);

// A position bound read as a base-10 logarithm, made natural in double
// precision and rounded back to single precision.
float natural_bound(float z);

// Above 99 entries: prints "Nump SHOULD BE AT MOST " 99 "; Nump=" Nump and
// stops (status 1, a message naming `in` and saying what Nump counts,
// `counted`). Nump is the sum of the per-pair counts as read.
void check_fit_length(const ListReader& in, long long nump, const char* counted, Output& out);

// The complete code list of a run: the amplitude codes 1..2*IPP, then
// 2*IPP+k for every pair whose position is fitted, then 3*IPP+k for every
// pair whose damping is fitted; zeros after. Returns the number of codes.
int build_code_list(int ipp, const bool* fit_position, const bool* fit_damping, int* ifpar0);

// The entries of `codes` at positions 1..count whose value is at most
// 2*IPP, in order, into `sub` (zeros after); returns their number.
int amplitude_codes(int ipp, const int* codes, int count, int* sub);

// label, count, then all 100 entries of a code list (" Ifpar0 ", " Na, ifpar ").
void print_code_list(Output& out, const char* label, int count, const int* codes);

// Reads IFLAG and prints " IFLAG " with it.
int read_start_flag(ListReader& in, Output& out);

// IFLAG = 1: "fstappr.idn", TRHO(1..IPP) then TXI(1..IPP), taken as they are.
void read_first_approximation(int ipp, double* trho, double* txi);

// IFLAG = 2: "resu.idn", TRHO(1..IPP), TXI(1..IPP) (printed interleaved),
// TQ(1..2*IPP) (printed).
void read_previous_results(int ipp, double* trho, double* txi, double* tq, Output& out);

// Reads IFLAG (printed) and, when it asks for one, its start-value file;
// returns IFLAG.
int read_start_values(ListReader& in, int ipp, double* trho, double* txi, double* tq, Output& out);

// Reads the curve of "id.dat": npts, then the npts pairs in one statement;
// the abscissae become natural logarithms. Rejects npts below 0 or above
// `capacity` before reading the pairs. Returns npts.
int read_log10_curve(ListReader& in, int capacity, double* x, double* y);

// The names of the window messages of the N-pair programs.
inline constexpr WindowNames kNPairWindow{"id.dat", "input.idn", "XMIN", "XMAX", AbscissaUnit::Log10};

// Rejects an empty window and one that ends after point `last_allowed`, the
// most points `program` fits.
void check_window(const std::string& file, int i1, int i2, int last_allowed, const char* program);

// "Number of pairs of poles: " IPP, "Initial parameters :  TC " and TC,
// "Initial parameters : TQ, TRHO, TXI" and the three arrays.
void print_initial_parameters(Output& out, int ipp, double tc, const double* tq, const double* trho,
                              const double* txi);

// Everything the result files are written from.
struct NPairResults {
    int nump;                    // fit vector length
    const double* fpar;          // fit vector
    int covariance_rows;         // 0: no covariance is known
    const double* covariance;    // covariance_rows x covariance_rows, row after row
    int i1, i2;                  // fit window
    const double* v;             // residuals, indexed by point
    int ipp;
    const double* trho;
    const double* txi;
    const double* tq;
};

// The four result files ".idn": the fit vector, the covariance, the window's
// residuals, then TRHO "    rho", TXI "    xi", TQ "    amplitudes ".
void write_results(Style style, const NPairResults& r);

}  // namespace pf
