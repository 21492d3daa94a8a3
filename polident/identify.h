// One identification: the curve's window, the start values found in-process,
// the classic steps, the pair count and the verdict.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "classic.h"
#include "curve.h"
#include "errors.h"
#include "model.h"
#include "modes_file.h"

namespace polident {

// The exit status of a curve not identified.
inline constexpr int kStatusNotIdentified = pf::kStatusNotConverged;

struct Settings {
    int pairs = 0;                 // 0: chosen by polident
    std::optional<double> lo, hi;  // window in s
    // PNG plots: Auto draws them when gnuplot is on the PATH, one curve is
    // given and standard output is a terminal; Always with --plots; Never
    // with --no-plots (no plot files at all).
    enum class Plots { Auto, Always, Never } plots = Plots::Auto;
    bool starts_only = false;  // no classic step: the in-process fit is the answer
    bool pairs_first = false;  // each pair by polfit2 (the others subtracted) before the joint fit
};

struct PairResult {
    double position = 0, rho = 0, xi = 0, a = 0, b = 0;
    std::optional<double> position_stderr, rho_stderr, xi_stderr, a_stderr, b_stderr;
};

struct StepRecord {
    std::string name;  // "01-polfitn0-joint"
    std::string program;
    int status = 0;
    std::string verdict;  // the run's own verdict
    std::vector<std::string> reasons;
    std::vector<double> chi2;
};

struct CountTrial {
    int pairs = 0;
    double chi2 = 0, reduced_chi2 = 0, bic = 0;
    std::vector<double> positions, dampings;  // of the in-process fit, the abscissa's unit
};

struct Identification {
    std::string curve;
    std::string layout;
    int points_read = 0, points = 0;  // read, fitted (after window and thinning)
    bool thinned = false;
    double s0_log10 = 0;  // steps work on s / 10^s0_log10
    std::vector<PairResult> pairs;
    double constant = 0;
    std::optional<double> constant_stderr;
    double chi2 = 0;
    std::optional<double> reduced_chi2;
    double noise = 0;        // the noise the tests use: the estimate from the curve, at least the floor
    double noise_floor = 0;  // what the digits of the data and of the results files leave of an exact curve
    double runs_z = 0;
    // Points far outside the fit, left out of it (index in the sorted curve).
    struct Outlier {
        int index = 0;
        double s = 0, y = 0, deviations = 0;
    };
    std::vector<Outlier> outliers;
    std::string pairs_chosen_by;
    std::string count_reason;
    std::vector<CountTrial> trials;
    std::vector<StepRecord> steps;
    std::vector<KnownMode> known;
    std::vector<std::string> notes;  // what the reader should know (thinning, order)
    std::string verdict;             // "identified" or "not identified"
    std::vector<std::string> reasons;
    int status = 0;  // pf::kStatusOk identified, kStatusNotIdentified, pf::kStatusOutput output failure
    // For the plots: the fitted points and the model.
    std::vector<double> s, y, model;
    std::vector<std::vector<double>> contributions;
};

using Progress = std::function<void(const std::string& step, const std::string& verdict)>;

// Identifies the curve; every step in out_dir/steps. Throws pf::OutputError
// when a file cannot be written.
Identification identify(const Curve& curve, const std::vector<KnownMode>& known, const Settings& settings,
                        const Programs& programs, const std::string& out_dir, const Progress& progress);

}  // namespace polident
