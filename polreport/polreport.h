// polreport: the run summaries a directory holds ("polfit2.json",
// "polfitn.json", "polfitn0.json", "polfit2e.json", "polfit1.json", written
// by the fitting programs after their result files), each as a table to
// paste into a lab book: the fitted parameters with their values, standard
// errors and relative errors; the strong correlations from the run's
// covariance file; the points, parameters, CHI2 and reduced CHI2; the
// verdict and its reasons; the pole pairs as exp(TRHO) and TXI.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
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
    std::string file;  // its name as the messages show it (Folder::shown)
    std::string program;
    int iterations = 0;
    std::vector<std::optional<double>> chi2;  // the start value first
    int points = 0;
    std::vector<Parameter> parameters;
    std::optional<double> reduced_chi2;
    std::string verdict;
    std::vector<std::string> reasons;
    std::string covariance_file;   // a file of the folder (plain_file_name); "" when not named
    bool covariance_known = true;  // the run wrote the covariance of its final values there
    std::vector<Pair> pairs;
    bool converged() const { return verdict == "converged"; }
};

// The most polreport reads of each kind of file: far above what a run
// writes (a covariance of 269 x 269 values is about 1 MB), so that a file
// that cannot be one is refused before it fills the memory.
inline constexpr std::size_t kSummaryLimit = std::size_t{8} << 20;
inline constexpr std::size_t kCovarianceLimit = std::size_t{16} << 20;
inline constexpr std::size_t kAbscissaLimit = std::size_t{64} << 10;
// A summary's values are nested three levels deep.
inline constexpr int kMaxSummaryDepth = 16;

// The folder being reported. Every file is opened relative to it, without
// blocking (a FIFO has no writer to wait for), and read only when it is a
// regular file within its kind's limit.
class Folder {
public:
    // dir as the user names it; "." is the current directory.
    explicit Folder(const std::string& dir);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // Whether the folder could be opened.
    bool is_open() const { return fd_ >= 0; }
    // Whether the folder has an entry `name`; a symbolic link counts only when
    // it leads somewhere unless `links_too`.
    bool has(const std::string& name, bool links_too = false) const;
    // The name of a file of the folder as the messages show it: "polfit2.json",
    // "runs/polfit2.json", control characters escaped.
    std::string shown(const std::string& name) const;

    // The text of a file that is a fixed name of the folder (a summary,
    // abscissa.json); a symbolic link is followed. Throws ReportError when it
    // cannot be read, is not a regular file or is longer than `limit`.
    std::string text(const std::string& name, std::size_t limit, const char* kind) const;
    // The same for a file a summary names: a symbolic link is followed only
    // within the folder. Returns nullopt when there is no such file.
    std::optional<std::string> named_text(const std::string& summary, const std::string& name, std::size_t limit,
                                          const char* kind) const;

private:
    std::string prefix_;  // "" or "dir/"
    int fd_ = -1;
};

// The text with every control character, and every byte that is not part of
// a printable UTF-8 character, escaped as \xHH: a file name or a text read
// from a file is printed so, and cannot drive the terminal.
std::string printable(std::string_view text);

// Whether name can be the name of a file of the folder itself: not empty,
// no '/', not "." or "..", nothing printable() would escape.
bool plain_file_name(const std::string& name);

// Reads and checks the summary file `name` of the folder: every key the
// report needs, each of its kind. Throws ReportError ("polfit2.json: ...")
// when it cannot.
Summary read_summary(const Folder& folder, const std::string& name);

// The covariance written by the run, named by its summary: the values of the
// file, row after row. An empty or missing file gives none.
std::vector<double> read_covariance(const Folder& folder, const Summary& s);

// The file polident writes in each step folder: the step's abscissa is the
// curve's divided by 10^log10_factor.
inline constexpr const char* kAbscissaFile = "abscissa.json";
// The largest |log10_factor| accepted: 10^log10_factor is a normal double.
inline constexpr int kMaxAbscissaFactor = 300;
// log10_factor of the folder's abscissa.json; nullopt when there is none.
// Throws ReportError when the file is there but not valid.
std::optional<int> read_abscissa(const Folder& folder);

// The report of one run, one line a string. With log10_factor (the folder's
// abscissa.json), the pole pairs' positions are given in the unit of the
// curve's abscissa: exp(TRHO) x 10^log10_factor.
std::vector<std::string> report(const Summary& s, const std::vector<double>& covariance,
                                std::optional<int> log10_factor = std::nullopt);

// Digits by std::to_chars: `digits` significant digits, fixed from 1E-04 to
// below 1E+07, else d.ddddE+XX; "-" for none.
std::string number(std::optional<double> v, int digits);

}  // namespace polreport
