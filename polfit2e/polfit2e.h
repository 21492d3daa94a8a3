// polfit2e: a sum of two decaying exponentials, TA*exp(-TLAMBDA*x) +
// TB*exp(-TMU*x), fitted to the curve of "cpl.dat" by Gauss-Newton
// iterations. The run owns one Run record; every stage reads and writes it.
#pragma once

#include <array>
#include <vector>

#include "listread.h"
#include "output.h"
#include "zeroed.h"

namespace polfit2e {

inline constexpr int kMaxPoints = 400;     // capacity of the curve
inline constexpr int kMaxPar = 101;        // length of fpar, xs, diagn
inline constexpr int kModelPar = 4;        // TA, TB, TLAMBDA, TMU
inline constexpr int kNumpLimit = 99;      // the limit the N message names
inline constexpr int kDesignSize = 40400;  // a, aa: 400 rows of 101 columns

// Positions of the model parameters in fpar (1-based codes 1..4).
inline constexpr int kTA = 0;
inline constexpr int kTB = 1;
inline constexpr int kTLAMBDA = 2;
inline constexpr int kTMU = 3;

// Settings read from "input.id2".
struct Settings {
    int n = 0;         // N: the first N of TA, TB, TLAMBDA, TMU are fitted
    int niter = 0;     // number of Gauss-Newton iterations
    double xmin = 0.0; // fit window on the abscissa
    double xmax = 0.0;
    int iappr = 0;     // first approximation: 0 computed, 1 "fstappr.id2", 2 "resu.id2"
};

// The curve of "cpl.dat" (point i at index i-1) and the fit window ni..nf.
struct Curve {
    int ndata = 0;
    std::array<double, kMaxPoints> x{};
    std::array<double, kMaxPoints> y{};
    std::array<double, kMaxPoints> sig{};
    int ni = 1;
    int nf = 0;
    int npts = 0;
};

// Working arrays of the fit.
struct FitWork {
    pf::ZeroedArray<double, kDesignSize> a;   // design rows, then covariance
    pf::ZeroedArray<double, kDesignSize> aa;  // design rows before scaling
    std::array<double, kMaxPoints> bb{};     // start residuals, by point number
    std::array<double, kMaxPoints> bsave{};  // copy of bb taken before the solve
    std::array<double, kMaxPoints> v{};      // linearised residuals, then residuals after the step
    std::array<double, kMaxPar> xs{};
    std::array<double, kMaxPar> diagn{};
    std::array<double, kNumpLimit> dfpar{};
    std::array<int, kMaxPar> ipiv{};
    std::array<double, 2 * kMaxPar> aux{};
    double chi2init = 0.0;
    double chi2l = 0.0;
    double chi2 = 0.0;
    double ratio = 0.0;
    int ncutstep = 0;
    int ier = 0;
    // The first N*N entries of a hold the covariance of the last iteration.
    // False when no iteration ran or the last solve failed.
    bool covariance_valid = false;
};

struct Run {
    Settings set;
    Curve curve;
    std::array<double, kMaxPar> fpar{};  // TA, TB, TLAMBDA, TMU, all 0 at start
    FitWork fit;
};

// The three files open during the input stage.
struct InputFiles {
    pf::ListReader settings;  // "input.id2"
    pf::ListReader curve;     // "cpl.dat"
    pf::ListReader modes;     // "modes.id"
};

// Input stage.
InputFiles open_input_files();
void read_settings(pf::ListReader& in, Settings& set, pf::Output& out);
void read_first_approximation_file(const Settings& set, std::array<double, kMaxPar>& fpar);
void read_curve(pf::ListReader& cpl, Curve& curve);
void choose_window(const Settings& set, Curve& curve);
void subtract_old_modes(pf::ListReader& modes, const Settings& set,
                        const std::array<double, kMaxPar>& fpar, Curve& curve, pf::Output& out);
void echo_window(const Curve& curve, pf::Output& out);
void close_input_files(InputFiles& files);
void set_weights(Curve& curve);
void write_header(const Settings& set, const Curve& curve);
void first_approximation(const Settings& set, const Curve& curve, std::array<double, kMaxPar>& fpar);
void print_initial_parameters(const std::array<double, kMaxPar>& fpar, pf::Output& out);

// Fit stage.
void fit(Run& run, pf::Output& out);

// Result files.
void write_result_files(const Run& run);

// Weighted residual of window point i (1-based) at the parameters fpar.
double residual(const Curve& curve, const double* fpar, int i);

}  // namespace polfit2e
