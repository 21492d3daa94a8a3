// What one fitting run says about itself: its summary file "<program>.json"
// and its covariance file, read within bounds (regular files only).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace polident {

struct RunSummary {
    struct Parameter {
        std::string name;  // as the trace names it: "TRHO(2)"
        double value = 0;
        std::optional<double> stderr_value;  // sqrt(covariance diagonal * CHI2/(M - Nump))
    };
    // The pole pair of an N-pair run (polfitn, polfitn0), fitted or held.
    struct PolePair {
        double trho = 0;
        double txi = 0;
    };
    std::string program;
    int iterations = 0;                 // done
    int points = 0;                     // M
    std::vector<double> chi2;           // the start value, then after each iteration
    std::vector<Parameter> parameters;  // fit-vector order
    std::optional<double> reduced_chi2;
    std::string verdict;  // "converged", "not converged", "failed"
    std::vector<std::string> reasons;
    bool covariance_known = false;             // the run wrote the covariance of its final parameters
    std::string covariance_file;               // "covar.idn", a file of the run's folder
    std::vector<double> covariance;            // Nump x Nump, row after row, without the residual factor
    std::optional<std::array<int, 2>> window;  // the first and last point of the fit window
    // N-pair runs: every pair's TRHO and TXI, and the amplitudes TQ (empty for other programs).
    std::vector<PolePair> pairs;
    std::vector<double> amplitudes;

    const Parameter* find(const std::string& name) const;
};

// Reads dir/<program>.json and, when the run wrote one, the covariance file
// it names. Throws std::runtime_error naming the file when the summary is
// missing or unreadable, is not a run summary, or names a covariance file
// outside dir.
RunSummary read_summary(const std::string& dir, const std::string& program);

// The same for a run whose fit vector is known: its names in order, e.g.
// TQ(1)..TQ(2K), TRHO(k), TXI(k), TC. Throws std::runtime_error also when
// the summary is of other parameters.
RunSummary read_run(const std::string& dir, const std::string& program, const std::vector<std::string>& names);

// Numbers of a text written by the classic programs (labels skipped).
std::vector<double> numbers_in(const std::string& text);

}  // namespace polident
