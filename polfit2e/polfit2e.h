// polfit2e: a sum of two decaying exponentials, TA*exp(-TLAMBDA*x) +
// TB*exp(-TMU*x), fitted to the curve of "cpl.dat" by Gauss-Newton
// iterations. The run owns one Run record; every stage reads and writes it.
#pragma once

#include <array>

#include "constants.h"
#include "gnstep.h"
#include "listread.h"
#include "output.h"
#include "zeroed.h"

namespace polfit2e {

inline constexpr pf::Style kStyle = pf::kShortestStyle;

// The model's parameters: their slots in fpar. N counts them in this order.
inline constexpr int kModelPar = 4;
inline constexpr int kTA = 0;       // amplitude of the first exponential
inline constexpr int kTB = 1;       // amplitude of the second exponential
inline constexpr int kTLAMBDA = 2;  // rate of the first
inline constexpr int kTMU = 3;      // rate of the second

// Settings read from "input.id2".
struct Settings {
    int n = 0;          // N: the first N of TA, TB, TLAMBDA, TMU are fitted
    int niter = 0;      // number of Gauss-Newton iterations
    double xmin = 0.0;  // fit window on the abscissa
    double xmax = 0.0;
    int iappr = 0;  // first approximation: 0 computed, 1 "fstappr.id2", 2 "resu.id2"
};

// The curve of "cpl.dat" (point i at index i-1) and the fit window ni..nf of m points.
struct Curve {
    int npts = 0;
    std::array<double, pf::kMaxPoints> x{};
    std::array<double, pf::kMaxPoints> y{};
    std::array<double, pf::kMaxPoints> sig{};
    int ni = 1;
    int nf = 0;
    int m = 0;
};

// The arrays of the fit.
struct FitWork {
    pf::ZeroedArray<double, pf::kMaxDesign> a;  // design rows, then the covariance
    std::array<double, pf::kMaxPoints> bb{};    // start residuals, by point number
    std::array<double, pf::kMaxPoints> v{};     // linearised residuals, then residuals after the step
    std::array<double, pf::kMaxFitVector> dfpar{};
    pf::GnWork gn;  // copies of the system, the solve's work
    // What the iterations saw, for the verdict; run.left_covariance(): the
    // first N*N entries of a hold the covariance of the last iteration (not
    // when no iteration ran or the last solve failed).
    pf::GnRun run;
};

struct Run {
    Settings set;
    Curve curve;
    std::array<double, pf::kMaxFitVector> fpar{};  // TA, TB, TLAMBDA, TMU, all 0 at start
    FitWork fit;
};

// Input stage (input.cpp).
void read_settings(pf::ListReader& in, Settings& set, pf::Output& out);
// TLAMBDA, TMU from "fstappr.id2" (iappr = 1), or TLAMBDA, TMU, TA, TB from
// the results file of an earlier run (iappr = 2).
void read_first_approximation(const Settings& set, std::array<double, pf::kMaxFitVector>& fpar);
void read_curve(pf::ListReader& cpl, Curve& curve);
void choose_window(const Settings& set, Curve& curve);
void subtract_old_modes(pf::ListReader& modes, const Settings& set, const std::array<double, pf::kMaxFitVector>& fpar,
                        Curve& curve, pf::Output& out);
// sig = 1 over the window, "header.id".
void prepare_window(const Settings& set, Curve& curve);
// The first approximation (iappr <= 1), then printed.
void start_values(const Settings& set, const Curve& curve, std::array<double, pf::kMaxFitVector>& fpar,
                  pf::Output& out);

// Fit stage (fit.cpp).
void fit(Run& run, pf::Output& out);
// Weighted residual of window point i (1-based) at the parameters fpar.
double residual(const Curve& curve, const double* fpar, int i);

// Result files (results.cpp).
void write_result_files(const Run& run);
// The summary "polfit2e.json" and the verdict line, after the result files.
void write_summary(const Run& run);

}  // namespace polfit2e
