// polreport: the run summaries a directory holds ("polfit2.json",
// "polfitn.json", "polfitn0.json", "polfit2e.json", "polfit1.json", written
// by the fitting programs after their result files), each as a table to
// paste into a lab book: the fitted parameters with their values, standard
// errors and relative errors; the strong correlations from the run's
// covariance file; the points, parameters, CHI2 and reduced CHI2; the
// verdict and its reasons; the pole pairs as exp(TRHO) and TXI.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace polreport {

// The summary files looked for, in the order they are reported.
inline constexpr const char* kPrograms[] = {"polfit2", "polfitn", "polfitn0", "polfit2e", "polfit1"};

// A correlation is reported when |r| exceeds this.
inline constexpr double kStrongCorrelation = 0.95;
// The most strong correlations listed for one run; the rest are counted.
inline constexpr int kMaxCorrelations = 20;

// A summary or covariance file that cannot be used; the message names it.
struct ReportError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Parameter {
    std::string name;
    std::optional<double> value;  // null in the file: not a finite number
    std::optional<double> stderr_;
};

// A pole pair: its position TRHO (ln of the abscissa) and damping TXI.
struct Pair {
    std::optional<double> trho;
    std::optional<double> txi;
};

// What a summary file holds, as far as the report uses it.
struct Summary {
    std::string file;  // its path, for the messages
    std::string program;
    int iterations = 0;
    std::vector<std::optional<double>> chi2;  // the start value first
    int points = 0;
    std::vector<Parameter> parameters;
    std::optional<double> reduced_chi2;
    std::string verdict;
    std::vector<std::string> reasons;
    std::string covariance_file;   // beside the summary; "" when not named
    bool covariance_known = true;  // the run wrote the covariance of its final values there
    std::vector<Pair> pairs;
    bool converged() const { return verdict == "converged"; }
};

// Reads and checks a summary file: every key the report needs, each of its
// kind. Throws ReportError ("polfit2.json: ...") when it cannot.
Summary read_summary(const std::string& path);

// The covariance written by the run: the values of the file, row after row.
// An empty or missing file gives none.
std::vector<double> read_covariance(const std::string& path);

// The report of one run, one line a string.
std::vector<std::string> report(const Summary& s, const std::vector<double>& covariance);

// Digits by std::to_chars: `digits` significant digits, fixed from 1E-04 to
// below 1E+07, else d.ddddE+XX; "-" for none.
std::string number(std::optional<double> v, int digits);

}  // namespace polreport
