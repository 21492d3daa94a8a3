// The end of every fitting run that reaches its result files: the summary
// file "<program>.json" and the verdict line on standard error, both after
// the classic result files.
//
// The summary holds at least: program, iterations (done), chi2 (CHI2INIT of
// the first iteration, then the CHI2 after each), points (M), parameters
// (name, value, stderr: one object per fit-vector entry, in fit-vector order,
// the order of the covariance file), reduced_chi2, verdict ("converged",
// "not converged" or "failed") and reasons; then niter, nump,
// covariance_file and covariance_known (whether the run wrote there the
// covariance of its final parameters), window (the first and last point of
// the fit window) and last_iteration (its IER, confinement ratio, cuts,
// relative CHI2 change and largest step against a standard error), and the
// program's own keys. Numbers that are not finite, and a standard error or a
// reduced CHI2 that does not exist, are null.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "gnstep.h"

namespace pf {

struct SummaryInput {
    const char* program;                 // "polfit2": also the file name, "polfit2.json"
    const char* covariance_file;         // the result file holding the covariance, "covar.id2"
    std::vector<std::string> names;      // the fit vector's entries as the trace names them
    int points = 0;                      // M: the window's points (the equations of polfit1)
    const char* points_word = "points";  // what M counts, in the verdict line
    std::array<int, 2> window = {0, 0};  // the first and last point of the fit window (0, 0: none)
    const GnRun* run = nullptr;
    // The program's own keys, added after the common ones.
    std::function<void(nlohmann::ordered_json&)> extra;
};

// Judges the run (gn_verdict), writes the summary file through a result file
// (replaced whole, or left as it was when the write fails: OutputError), then
// prints the verdict line on standard error. Returns the verdict.
GnVerdict write_summary(const SummaryInput& in);

// The summary's text: the JSON document, its lines not ended by a line feed.
std::string summary_text(const SummaryInput& in, const GnVerdict& v);

}  // namespace pf
