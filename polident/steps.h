// The classic road: the runs of polfitn0 (and, with --pairs-first, of
// polfit2) that refine the in-process fit, one step folder each, and what
// they give. Each step folder DIR/steps/NN-program-what/ holds the
// program's input files; running the program again there gives the same
// files.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "classic.h"
#include "identify.h"
#include "road.h"

namespace polident {

using Progress = std::function<void(const std::string& step, const std::string& verdict)>;

// Writes DIR/steps/README.txt: what the step folders hold, on the scaled
// abscissa s / 10^c.
void write_steps_note(const std::string& dir, double c);

// Each pair by polfit2 with the others subtracted; a converged run
// replaces the pair's start values. False when a step failed (the result
// says why).
bool run_pair_steps(const ident::Problem& problem, const Programs& programs, const std::string& dir,
                    const Progress& progress, ident::Fit& start, Result& result);

// What the joint step gives: its values and their standard errors.
struct JointResult {
    ident::Values values;
    bool converged = false;  // its run from the start values converged (or is exact to its digits)
    bool ok = false;         // the step gave values (else the result says why)
};

// What a polfitn0 step fits: its pairs from their start values, the other
// modes held (subtracted through its modes.id), on the curve's ordinates
// (less what no mode list can hold: the out-of-band terms).
struct JointTask {
    std::string what = "joint";          // the step's name: NN-polfitn0-<what>
    std::vector<ident::Pair> pairs;      // fitted, from these start values
    std::vector<ident::KnownMode> held;  // on the steps' scale
    std::vector<double> y;               // the ordinates of the fitted points
    bool answer = true;                  // the step gives the answer (else it cross-checks it)
    // The step's own abscissa, s / 10^c, and window (log10 of it) when it
    // fits a part of the curve (none: the curve's, the whole).
    std::vector<double> x10;
    double c = NAN, xmin = NAN, xmax = NAN;
};

// The fit of the pairs by polfitn0 from the start values, run again from
// its own result until its results file no longer changes. Its verdict's
// reasons go into `reasons`; when it gives the answer, a failure fails the
// result.
JointResult run_joint_step(const ident::Problem& problem, const Settings& settings, const Programs& programs,
                           const std::string& dir, const Progress& progress, const JointTask& task, Result& result,
                           std::vector<std::string>& reasons);

}  // namespace polident
