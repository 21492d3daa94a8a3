// The records of one polfit1 run: settings, the observed points with their
// uncertainties, the parameter vector and the working arrays of the fit.
// Every array has a fixed capacity, set up once when the run starts.
#pragma once

#include <cstddef>
#include <vector>

#include "zeroed.h"

namespace polfit1 {

// Fixed capacities.
inline constexpr int kMaxN = 99;                  // the largest N the settings may name
inline constexpr int kMaxPoints = 400;            // every per-point array
inline constexpr int kMaxEquations = 400;         // B, BSAVE, V
inline constexpr int kMaxParams = 900;            // FPAR, XSOL, DIAGN, DFPAR, ipiv, FPAR4
inline constexpr int kMaxAux = 1800;              // the solver's auxiliary vector
inline constexpr int kMaxMatrix = 360000;         // A and ASAVE (NEQ x NP values)

// The model has exactly three global parameters: TA, TB, TC.
inline constexpr int kGlobalParams = 3;
// NEQ = 3*NDATA + 1 equations bind first: at most 133 points.
inline constexpr int kMaxNdata = (kMaxEquations - 1) / 3;
// NEQ >= NP, i.e. 3*NDATA + 1 >= 2*NDATA + 3: at least 2 points.
inline constexpr int kMinNdata = kGlobalParams - 1;

static_assert(kMaxNdata <= kMaxPoints);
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
    std::vector<double> columns = std::vector<double>(6 * kMaxPoints, 0.0);
    std::vector<double> XOBS = std::vector<double>(kMaxPoints, 0.0);
    std::vector<double> SIGX = std::vector<double>(kMaxPoints, 0.0);
    std::vector<double> YOBS = std::vector<double>(kMaxPoints, 0.0);
    std::vector<double> SIGY = std::vector<double>(kMaxPoints, 0.0);
    std::vector<double> ZOBS = std::vector<double>(kMaxPoints, 0.0);
    std::vector<double> SIGZ = std::vector<double>(kMaxPoints, 0.0);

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

    // True once an iteration's solve succeeded and its covariance, scaled back,
    // stands in the first NP*NP positions of A; false after NITER <= 0 or when
    // the last iteration's solve failed.
    bool have_covariance = false;

    // Accessors in the 1-based numbering of the equations and parameters.
    double& TA() { return FPAR[0]; }
    double& TB() { return FPAR[1]; }
    double& TC() { return FPAR[2]; }
    double TA() const { return FPAR[0]; }
    double TB() const { return FPAR[1]; }
    double TC() const { return FPAR[2]; }
    double& X(int i) { return FPAR[N + i - 1]; }
    double& Y(int i) { return FPAR[N + NDATA + i - 1]; }
    double X(int i) const { return FPAR[N + i - 1]; }
    double Y(int i) const { return FPAR[N + NDATA + i - 1]; }
    // Element (j, k) of an NEQ x NP matrix stored row after row (A, ASAVE).
    std::size_t at(int j, int k) const {
        return static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(NP) +
               static_cast<std::size_t>(k - 1);
    }
    // Element (k, m) of the NP x NP covariance held at the head of A.
    double& C(int k, int m) { return A[at(k, m)]; }
    double C(int k, int m) const { return A[at(k, m)]; }
};

}  // namespace polfit1
