/*
 * Loads the JSON summary a fitting program leaves in its run folder into a RunSummary, along with
 * the covariance numbers from the file that the summary names. Both public readers go through
 * read_at, which checks that the summary exists and hands it to summary_of; they differ only in
 * whether the parameter names are checked. Failures detected here are thrown as std::runtime_error
 * with the file's path in the message. numbers_in turns loosely formatted program output into
 * doubles and also serves the covariance file.
 */
#include "run_summary.h"

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

#include "input_file.h"
#include "text.h"

namespace polident {
namespace fs = std::filesystem;

namespace {

// A summary holds at most 101 parameters and a few short texts; a
// covariance file at most 101 rows of 101 numbers.
constexpr std::size_t kMaxSummaryBytes = 8u << 20;
constexpr std::size_t kMaxCovarianceBytes = 16u << 20;

// The text of a regular file of at most `limit` bytes.
std::string bounded_text(const std::string& path, std::size_t limit, const std::string& holding) {
    std::string text;
    const auto end = read_regular_file(path, limit, holding, [&](std::string_view p) {
        text.append(p);
        return true;
    });
    // An overlong file is refused instead of parsed in part, since a shortened list of numbers
    // would still read as numbers. The shift turns the limit back into MiB: 8u << 20 prints as 8.
    if (end == ReadEnd::Beyond)
        throw std::runtime_error(path + ": more than " + std::to_string(limit >> 20) + " MiB: not " + holding);
    return text;
}

// A number as the classic programs write it: a D exponent or a leading '+' allowed.
bool to_number(std::string tok, double& v) {
    // The token is a private copy, so it can be rewritten: "+1.5D+03" becomes "+1.5E+03", and then
    // its first '+' is dropped before parsing.
    for (char& c : tok)
        if (c == 'D' || c == 'd') c = 'E';
    return parse_whole(std::string_view(tok).substr(!tok.empty() && tok[0] == '+' ? 1 : 0), v);
}

std::vector<std::string> tokens(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        // Commas and '$' separate tokens just as blanks do, and a run of separators yields no
        // empty token: "1.0, 2.0 $" gives "1.0" and "2.0".
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == '$') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// A number of a summary: null stands for a value that is not finite.
double number_of(const nlohmann::json& v) { return v.is_null() ? NAN : v.get<double>(); }

// The summary at path of the run in dir, its parameters checked against
// `names` when given, with its covariance when the run left one.
RunSummary summary_of(const std::string& dir, const std::string& path, const std::vector<std::string>* names) {
    // Keys read with at() are required: a missing one, or a value of the wrong type, throws a JSON
    // exception that read_at rewords.
    const auto j = nlohmann::json::parse(bounded_text(path, kMaxSummaryBytes, "a run summary"));
    RunSummary s;
    s.program = j.at("program").get<std::string>();
    s.iterations = j.at("iterations").get<int>();
    s.points = j.at("points").get<int>();
    for (const auto& c : j.at("chi2")) s.chi2.push_back(number_of(c));
    for (const auto& p : j.at("parameters")) {
        RunSummary::Parameter q;
        q.name = p.at("name").get<std::string>();
        q.value = number_of(p.at("value"));
        // A null error leaves stderr_value as it was initialised, whereas a null value becomes
        // NaN.
        if (!p.at("stderr").is_null()) q.stderr_value = p.at("stderr").get<double>();
        s.parameters.push_back(q);
    }
    if (!j.at("reduced_chi2").is_null()) s.reduced_chi2 = j.at("reduced_chi2").get<double>();
    s.verdict = j.at("verdict").get<std::string>();
    for (const auto& r : j.at("reasons")) s.reasons.push_back(r.get<std::string>());
    // The window, pairs and amplitudes may be absent, but one that is present must have its inner
    // keys.
    if (j.contains("window"))
        s.window = std::array<int, 2>{j["window"].at("first").get<int>(), j["window"].at("last").get<int>()};
    if (j.contains("pairs"))
        for (const auto& p : j["pairs"]) s.pairs.push_back({number_of(p.at("TRHO")), number_of(p.at("TXI"))});
    if (j.contains("amplitudes"))
        for (const auto& a : j["amplitudes"]) s.amplitudes.push_back(number_of(a));
    if (names) {
        // Order counts as well as content: a, b against b, a is refused. Comparing the sizes first
        // keeps the index within both lists.
        bool same = s.parameters.size() == names->size();
        for (std::size_t i = 0; same && i < names->size(); ++i) same = s.parameters[i].name == (*names)[i];
        if (!same) throw std::runtime_error(path + ": its parameters are not the ones this step fitted");
    }
    s.covariance_known = j.at("covariance_known").get<bool>();
    s.covariance_file = j.at("covariance_file").get<std::string>();
    // The name is joined to dir below, so it must be a plain file name; "sub/cov" and ".." are
    // refused. This is checked even when no covariance is known.
    if (s.covariance_file.empty() || s.covariance_file.find('/') != std::string::npos || s.covariance_file == "." ||
        s.covariance_file == "..")
        throw std::runtime_error(path + ": its covariance file \"" + s.covariance_file +
                                 "\" is not a file of the run's folder");
    // A run that left no covariance empties its covariance file.
    if (s.covariance_known)
        s.covariance =
            numbers_in(bounded_text(dir + "/" + s.covariance_file, kMaxCovarianceBytes, "a covariance file"));
    return s;
}

RunSummary read_at(const std::string& dir, const std::string& program, const std::vector<std::string>* names) {
    const std::string summary = dir + "/" + program + ".json";
    if (!fs::exists(summary)) throw std::runtime_error(summary + " is missing: the run did not reach its result files");
    RunSummary s;
    try {
        s = summary_of(dir, summary, names);
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(summary + ": not a run summary (" + e.what() + ")");
    }
    return s;
}

}  // namespace

std::vector<double> numbers_in(const std::string& text) {
    std::vector<double> out;
    for (const auto& t : tokens(text)) {
        double v;
        // Tokens that do not parse are skipped without an error, so an index in the result counts
        // numbers, not words of the text.
        if (to_number(t, v)) out.push_back(v);
    }
    return out;
}

// The first match wins, and null means no such parameter. The pointer refers into parameters, so
// it lasts only while that vector is neither changed nor destroyed.
const RunSummary::Parameter* RunSummary::find(const std::string& name) const {
    for (const auto& p : parameters)
        if (p.name == name) return &p;
    return nullptr;
}

RunSummary read_summary(const std::string& dir, const std::string& program) { return read_at(dir, program, nullptr); }

RunSummary read_run(const std::string& dir, const std::string& program, const std::vector<std::string>& names) {
    return read_at(dir, program, &names);
}

}  // namespace polident
