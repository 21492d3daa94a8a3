// polfit1: fits the plane relation Z = TA*X + TB*Y + TC to points whose three
// coordinates all carry errors, adjusting every point's abscissae X(i), Y(i)
// as well, then analyses the covariance of the two slopes TA, TB by its
// eigenvalues and eigenvectors.
//
// The records of one run: settings, the observed points with their
// uncertainties, the parameter vector and the working arrays of the fit.
// Every array has a fixed capacity, set up once when the run starts.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "constants.h"
#include "gnstep.h"
#include "listread.h"
#include "output.h"
#include "zeroed.h"

namespace polfit1 {

inline constexpr pf::Style kStyle = pf::kShortestStyle;

inline constexpr const char* kSettingsFile = "input.id1";
inline constexpr const char* kPointsFile = "Vertic_horiz_cloud_relat.dat";

// Fixed capacities, besides the points (pf::kMaxPoints, every per-point array).
inline constexpr int kMaxEquations = 400;  // B, BSAVE, V
inline constexpr int kMaxParams = 900;     // FPAR, XSOL, DIAGN, DFPAR, ipiv
inline constexpr int kMaxAux = 1800;       // the solver's auxiliary vector
inline constexpr int kMaxMatrix = 360000;  // A and ASAVE (NEQ x NP values)

// The model has exactly three global parameters: TA, TB, TC, at the head of
// FPAR; their slots.
inline constexpr int kGlobalParams = 3;
inline constexpr int kTA = 0;
inline constexpr int kTB = 1;
inline constexpr int kTC = 2;
// NEQ = 3*NDATA + 1 equations bind first: at most 133 points.
inline constexpr int kMaxNdata = (kMaxEquations - 1) / 3;
// NEQ >= NP, i.e. 3*NDATA + 1 >= 2*NDATA + 3: at least 2 points.
inline constexpr int kMinNdata = kGlobalParams - 1;

static_assert(kMaxNdata <= pf::kMaxPoints);
static_assert(2 * kMaxNdata + kGlobalParams <= kMaxParams);
static_assert(2 * (2 * kMaxNdata + kGlobalParams) <= kMaxAux);
static_assert((2 * kMaxNdata + kGlobalParams) * (3 * kMaxNdata + 1) <= kMaxMatrix);

struct State {
    // Settings ("input.id1").
    int N = 0;
    int NITER = 0;
    double SIGTC = 0.0;

    // Points ("Vertic_horiz_cloud_relat.dat"): the six columns as read,
    // point after point, and the observed quantities derived from them.
    int NDATA = 0;
    std::vector<double> columns = std::vector<double>(6 * pf::kMaxPoints, 0.0);
    std::vector<double> XOBS = std::vector<double>(pf::kMaxPoints, 0.0);
    std::vector<double> SIGX = std::vector<double>(pf::kMaxPoints, 0.0);
    std::vector<double> YOBS = std::vector<double>(pf::kMaxPoints, 0.0);
    std::vector<double> SIGY = std::vector<double>(pf::kMaxPoints, 0.0);
    std::vector<double> ZOBS = std::vector<double>(pf::kMaxPoints, 0.0);
    std::vector<double> SIGZ = std::vector<double>(pf::kMaxPoints, 0.0);

    // Counts of the fit.
    int NP = 0;   // 2*NDATA + N parameters
    int NEQ = 0;  // 3*NDATA + 1 equations

    // FPAR: TA, TB, TC, then X(1..NDATA), then Y(1..NDATA).
    std::vector<double> FPAR = std::vector<double>(kMaxParams, 0.0);

    // Working arrays of the iterations.
    pf::ZeroedArray<double, kMaxMatrix> A;
    pf::ZeroedArray<double, kMaxMatrix> ASAVE;
    std::vector<double> B = std::vector<double>(kMaxEquations, 0.0);
    std::vector<double> BSAVE = std::vector<double>(kMaxEquations, 0.0);
    std::vector<double> V = std::vector<double>(kMaxEquations, 0.0);
    std::vector<double> DIAGN = std::vector<double>(kMaxParams, 0.0);
    std::vector<double> XSOL = std::vector<double>(kMaxParams, 0.0);
    std::vector<double> DFPAR = std::vector<double>(kMaxParams, 0.0);
    std::vector<int> ipiv = std::vector<int>(kMaxParams, 0);
    std::vector<double> aux = std::vector<double>(kMaxAux, 0.0);

    // What the iterations saw, for the verdict; run.left_covariance(): the
    // last iteration's solve succeeded and its covariance, scaled back, stands
    // in the first NP*NP positions of A (not after NITER <= 0).
    pf::GnRun run;

    // The slots of the adjusted abscissae X(i), Y(i) of point i (1-based) in FPAR.
    int x_slot(int i) const { return N + i - 1; }
    int y_slot(int i) const { return N + NDATA + i - 1; }
    // Element (j, k) of an NEQ x NP matrix stored row after row (A, ASAVE);
    // element (k, m) of the NP x NP covariance held at the head of A.
    std::size_t at(int j, int k) const {
        return static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(NP) + static_cast<std::size_t>(k - 1);
    }
};

// Input stage (input.cpp): settings, points, derived observed quantities,
// the checks made before anything is written, the point table, "header.id"
// and the first approximation.

// N (an N above 99 prints its message and ends the run), NITER, SIGTC.
void read_settings(pf::ListReader& in, State& st, pf::Output& out);
// NDATA, then the six columns of every point in one read statement.
void read_points(pf::ListReader& in, State& st);
// XOBS, SIGX, YOBS, SIGY, ZOBS, SIGZ from the columns.
void derive_observed(State& st);
void print_point_table(const State& st, pf::Output& out);
void write_header(const State& st);
// TA and TB from two weighted fits through the origin, TC = 0, X(i) = XOBS(i),
// Y(i) = YOBS(i); sets NP and NEQ.
void first_approximation(State& st);
void print_initial_parameters(const State& st, pf::Output& out);

// Checks of the input, each throwing pf::InputError with a message that names
// the file, the value and the limit.
void check_parameter_count(int N);
void check_sigtc(double SIGTC);
void check_point_count(int NDATA);
// Every uncertainty positive, no negative XOBS, first-approximation sums not zero.
void check_points(const State& st);

// The four sums of the first approximation, each accumulated in point order.
struct FirstApproxSums {
    double zx = 0.0;  // sum of ZOBS*XOBS/SIGZ**2
    double xx = 0.0;  // sum of XOBS**2/SIGZ**2
    double zy = 0.0;  // sum of ZOBS*YOBS/SIGZ**2
    double yy = 0.0;  // sum of YOBS**2/SIGZ**2
};
FirstApproxSums first_approximation_sums(const State& st);

// Fit (fit.cpp): NITER iterations from the first approximation in FPAR,
// each traced on `out`. Leaves FPAR, the residuals V and, when the last
// solve succeeded, the covariance at the head of A. With NITER <= 0, V holds
// the residuals of the equations at the first approximation.
void fit(State& st, pf::Output& out);

// The weighted residuals of the 3*NDATA point equations at the current FPAR,
// into r at the 1-based positions 1 + i (main equation), 1 + NDATA + i (X) and
// 1 + 2*NDATA + i (Y); returns the sum of their squares, point after point.
// Position 1, the prior on TC, is left alone.
double point_residuals(const State& st, std::vector<double>& r);

// Covariance analysis and result files (results.cpp).

// The closed-form eigen-analysis of the 2 x 2 covariance block of the slopes
// (TA, TB): both eigenvalues, both (unnormalised) eigenvectors, and the
// products C*vp that check the eigen-equations.
struct SlopeEigen {
    double c11 = 0.0, c12 = 0.0, c22 = 0.0;  // variance of TA, covariance, variance of TB
    double s = 0.0;                          // trace c11 + c22
    double d = 0.0;                          // determinant c11*c22 - c12**2
    double D = 0.0;                          // sqrt((c11 - c22)**2 + 4*c12**2)
    double lambda1 = 0.0;                    // the larger eigenvalue
    double lambda2 = 0.0;                    // the smaller one, from the determinant
    std::array<double, 2> vp1{};             // eigenvector of lambda1
    std::array<double, 2> vp2{};             // eigenvector of lambda2
    std::array<double, 2> Cvp1{};            // C*vp1, to be compared with lambda1*vp1
    std::array<double, 2> Cvp2{};            // C*vp2, to be compared with lambda2*vp2
};

// The smaller eigenvalue is 2*d/(s + D) rather than (s - D)/2, which would
// lose its digits to cancellation when the block is nearly singular. The
// eigenvectors are those of the closed form; they are all zero when c12 = 0
// and c11 >= c22.
SlopeEigen slope_eigen(double c11, double c12, double c22);

// The covariance block of (TA, TB), its eigenvalues and eigenvectors and the
// check of the eigen-equations. Prints nothing when no covariance is known.
void print_slope_analysis(const State& st, pf::Output& out);

// "fpar.id1": every parameter in use, single precision; "covar.id1": the NP
// rows of the covariance (no row, and no earlier content, when none is
// known); "residu.id1": the main-equation residual of every point, single
// precision; "resu.id1": TA and TB with their labels.
void write_result_files(const State& st);
// The summary "polfit1.json" and the verdict line, after the result files:
// the points M are the NEQ equations, CHI2 the reported one (without the
// prior on TC), the parameters TA, TB, TC, X(1..NDATA), Y(1..NDATA).
void write_summary(const State& st);

}  // namespace polfit1
