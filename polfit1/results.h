// The end of a polfit1 run: the eigen-analysis of the slopes' covariance on
// standard output and the result files.
#pragma once

#include "output.h"
#include "state.h"

namespace polfit1 {

// The covariance block of (TA, TB), its eigenvalues and eigenvectors and the
// check of the eigen-equations. Prints nothing when no covariance is known.
void print_slope_analysis(const State& st, pf::Output& out);

// "fpar.id1": every parameter in use, single precision; "covar.id1": the NP
// rows of the covariance (no row, and no earlier content, when none is
// known); "residu.id1": the main-equation residual of every point, single
// precision; "resu.id1": TA and TB with their labels.
void write_result_files(const State& st);

}  // namespace polfit1
