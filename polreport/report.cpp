// Reading a run summary and its covariance file, and the lab-book report.
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "numfmt.h"
#include "polreport.h"

namespace polreport {

namespace {

using Json = nlohmann::json;

// The checks of one summary file, each naming the file and the key.
class Reader {
public:
    // The reader keeps a reference to j, not a copy, so the parsed document must outlive it. path_
    // is set before the body runs, so fail() can already name the file here.
    Reader(const std::string& path, const Json& j) : path_(path), j_(j) {
        if (!j_.is_object()) fail("the document is not an object");
    }

    // Returns a reference into the parsed document. The dereference after the test relies on
    // fail() throwing: without that, a missing key would dereference end(). `in` only completes
    // the message, as in: no "TXI" in a pair.
    const Json& key(const Json& from, const char* name, const char* in = nullptr) const {
        const auto it = from.find(name);
        if (it == from.end()) {
            fail(std::string("no \"") + name + "\"" + (in ? std::string(" in ") + in : std::string()));
        }
        return *it;
    }
    const Json& key(const char* name) const { return key(j_, name); }

    std::string text(const Json& v, const char* what) const {
        if (!v.is_string()) fail(std::string(what) + " is not a text");
        return v.get<std::string>();
    }
    // JSON integers arrive as 64-bit values, so the range is tested before the conversion to int.
    // A real such as 3.0 is refused even though its value is whole.
    int integer(const Json& v, const char* what) const {
        if (!v.is_number_integer()) fail(std::string(what) + " is not an integer");
        // The library stores a parsed non-negative integer as unsigned and a negative one as
        // signed, so each is compared in its own type. 4294967301 (2^32 + 5) is refused here,
        // where a bare get<int>() could narrow it to 5.
        if (v.is_number_unsigned() ? v.get<std::uint64_t>() > std::numeric_limits<int>::max()
                                   : v.get<std::int64_t>() < std::numeric_limits<int>::min() ||
                                         v.get<std::int64_t>() > std::numeric_limits<int>::max()) {
            fail(std::string(what) + " is beyond the integers of a run");
        }
        return v.get<int>();
    }
    // A number, or null for one that does not exist or is not finite.
    std::optional<double> number(const Json& v, const char* what) const {
        if (v.is_null()) return std::nullopt;
        if (!v.is_number()) fail(std::string(what) + " is not a number");
        return v.get<double>();
    }
    // Hands back the same reference it was given, so a range-for over array(key(...)) walks the
    // document itself and no temporary is involved.
    const Json& array(const Json& v, const char* what) const {
        if (!v.is_array()) fail(std::string(what) + " is not a list");
        return v;
    }

    // Every failed check ends here. The exception type matters: report_dir catches ReportError for
    // one summary, prints it and goes on to the next.
    [[noreturn]] void fail(const std::string& why) const {
        throw ReportError(path_ + ": not a summary of a fitting run: " + why);
    }

private:
    std::string path_;
    const Json& j_;
};

// A text already w bytes long or longer comes back unchanged; the test keeps the unsigned
// subtraction from wrapping.
std::string pad(const std::string& s, std::size_t w) { return s + std::string(w > s.size() ? w - s.size() : 0, ' '); }

// A table: the header, then the rows, the columns padded to their widest
// cell and separated by two blanks (the last column unpadded).
std::vector<std::string> table(const std::vector<std::vector<std::string>>& rows) {
    // The first row fixes the number of columns: rows must not be empty, and no later row may be
    // longer than the first, or w[c] would be read past its end.
    std::vector<std::size_t> w(rows.front().size(), 0);
    for (const auto& r : rows) {
        for (std::size_t c = 0; c < r.size(); ++c) w[c] = std::max(w[c], r[c].size());
    }
    std::vector<std::string> lines;
    for (const auto& r : rows) {
        std::string l;
        // With a widest cell of 9 bytes, each cell of that column is filled to 11. The last column
        // gets no padding, so lines carry no added trailing blanks.
        for (std::size_t c = 0; c < r.size(); ++c) l += c + 1 < r.size() ? pad(r[c], w[c] + 2) : r[c];
        lines.push_back(l);
    }
    return lines;
}

// The error in percent of the size of the value: value -2 with error 0.05 gives 100 * 0.05 / 2 =
// 2.5 %. A zero value has no relative error and gets the dash, as a missing value or error does.
std::string relative(const Parameter& p) {
    if (!p.value || !p.stderr_ || *p.value == 0.0) return "-";
    return number(100.0 * *p.stderr_ / std::fabs(*p.value), 2) + " %";
}

// Returns a pointer into s.parameters, valid while that vector is unchanged, or nullptr when the
// run did not fit such a parameter. The first of several equal names wins.
const Parameter* find(const Summary& s, const std::string& name) {
    for (const Parameter& p : s.parameters) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

// Whether the diagonal of c gives the summary's standard errors (to the nine
// digits of the file): the covariance file holds this run's covariance and
// not that of another run of the directory that shares its name.
bool belongs(const Summary& s, const std::vector<double>& c) {
    // c must hold at least n x n values; correlations() tests the size before it calls this.
    const std::size_t n = s.parameters.size();
    // Without a reduced CHI2 the errors cannot be turned back into variances, so there is nothing
    // to compare and the file is accepted.
    if (!s.reduced_chi2) return true;
    for (std::size_t p = 0; p < n; ++p) {
        const std::optional<double>& se = s.parameters[p].stderr_;
        if (!se) continue;
        // Inverts stderr = sqrt(diagonal * reduced CHI2): an error of 0.02 with reduced CHI2 4
        // needs a diagonal value of 0.0004 / 4 = 0.0001.
        const double var = *se * *se / *s.reduced_chi2;
        // Nine digits leave a relative error of up to 5e-9 in each number, thus about 1.5e-8 in
        // var, well inside 1e-7. The negated comparison makes a NaN count as a mismatch.
        if (!(std::fabs(c[p * n + p] - var) <= 1e-7 * std::fabs(var))) return false;
    }
    return true;
}

// Gives the lines on the strong correlations, or a single line saying why none are known. The
// order of the tests matters: the flag of the summary comes before the content of the file, and
// the size before belongs(), which indexes the diagonal.
std::vector<std::string> correlations(const Summary& s, const std::vector<double>& c) {
    const std::size_t n = s.parameters.size();
    // The name is printed unescaped because read_summary accepts only names that printable()
    // leaves as they are.
    const std::string file = s.covariance_file.empty() ? std::string("the covariance file") : s.covariance_file;
    if (!s.covariance_known) return {"correlations: none known (the run left no covariance of its final values)"};
    if (c.empty()) return {"correlations: none known (" + file + " holds no covariance)"};
    if (c.size() != n * n || !belongs(s, c)) {
        return {"correlations: none known (" + file + " holds the covariance of another run: " +
                (c.size() != n * n
                     ? std::to_string(c.size()) + " values, not " + std::to_string(n) + " x " + std::to_string(n)
                     : std::string("its diagonal does not give the standard errors")) +
                ")"};
    }
    std::vector<std::vector<std::string>> rows;
    int strong = 0;
    for (std::size_t j = 0; j < n; ++j) {
        // Only k > j is visited: the matrix is taken as symmetric, so each pair is listed once and
        // the diagonal, where r is 1, is left out.
        for (std::size_t k = j + 1; k < n; ++k) {
            // Covariance over the product of the two standard deviations: 5.88 with diagonal
            // values 4 and 9 gives 5.88 / 6 = 0.98, which is listed. The scale by reduced CHI2
            // would cancel, so the raw values serve.
            const double r = c[j * n + k] / std::sqrt(c[j * n + j] * c[k * n + k]);
            // Written as a negation so that a NaN, from 0 / 0 or from the root of a negative
            // product, is passed over. Exactly 0.95 is not strong.
            if (!(std::fabs(r) > kStrongCorrelation)) continue;
            // Counting goes on past the limit while rows stop: 23 strong pairs give 20 rows and
            // the line "and 3 more".
            if (++strong <= kMaxCorrelations) {
                rows.push_back(
                    {"  " + printable(s.parameters[j].name), printable(s.parameters[k].name), "r = " + number(r, 4)});
            }
        }
    }
    std::vector<std::string> lines{"correlations with |r| > " + number(kStrongCorrelation, 2) + " (" + file +
                                   "):" + (strong == 0 ? " none" : "")};
    // table() reads the first row, so it must not be called without one.
    if (!rows.empty()) {
        for (std::string& l : table(rows)) lines.push_back(std::move(l));
    }
    if (strong > kMaxCorrelations) lines.push_back("  and " + std::to_string(strong - kMaxCorrelations) + " more");
    return lines;
}

// "1e3": the power of ten 10^f as the labels write it.
std::string power_of_ten(int f) { return "1e" + std::to_string(f); }

// exp(trho) x 10^f: one rounding more where 10^|f| is exact (|f| <= 22);
// none when the scaled position is beyond the range of a double.
std::optional<double> position(double trho, std::optional<int> f) {
    // read_abscissa keeps |f| within 300, so the power of ten below is itself a finite, normal
    // double.
    const double pos = std::exp(trho);
    if (!f) return pos;
    // A negative f divides by 10^-f instead of multiplying by 10^f, because 0.001 has no exact
    // double while 1000 has: trho 0 with f = -3 gives 1 / 1000.
    const double scaled = *f >= 0 ? pos * std::pow(10.0, *f) : pos / std::pow(10.0, -*f);
    // Applies only when exp(trho) was a normal double and the scaling pushed it out of range: trho
    // 600 is about 3.8e260, and f = 100 would overflow, so the table shows a dash.
    if (std::isfinite(pos) && pos >= DBL_MIN && !(std::isfinite(scaled) && scaled >= DBL_MIN)) return std::nullopt;
    return scaled;
}

std::vector<std::string> pairs(const Summary& s, std::optional<int> log10_factor) {
    std::vector<std::vector<std::string>> rows{
        {"pair", log10_factor ? "position" : "exp(TRHO)", "standard error", "TXI", "standard error"}};
    for (std::size_t k = 0; k < s.pairs.size(); ++k) {
        // polfit2 names its one pair's values TRHO and TXI, the N-pair programs TRHO(k) and TXI(k).
        const std::string suffix = s.program == "polfit2" ? "" : "(" + std::to_string(k + 1) + ")";
        // The k-th entry of s.pairs belongs to the names numbered k + 1. A name absent from the
        // fitted parameters means the value was not fitted, and its error column says "held"; a
        // fitted one without a known error shows a dash.
        const Parameter* rho = find(s, "TRHO" + suffix);
        const Parameter* xi = find(s, "TXI" + suffix);
        const Pair& p = s.pairs[k];
        std::optional<double> pos;
        if (p.trho) pos = position(*p.trho, log10_factor);
        std::optional<double> pos_se;
        // First-order error of an exponential: the error of exp(t) is exp(t) times the error of t.
        // The power of ten is an exact factor, so it enters through pos alone. Position 250 with a
        // TRHO error of 0.02 gives 5.
        if (pos && rho && rho->stderr_) pos_se = *pos * *rho->stderr_;
        rows.push_back({std::to_string(k + 1), number(pos, 7), rho ? number(pos_se, 3) : "held", number(p.txi, 7),
                        xi ? number(xi->stderr_, 3) : "held"});
    }
    std::vector<std::string> lines;
    if (log10_factor) {
        const std::string f = power_of_ten(*log10_factor);
        lines.push_back("pole pairs (position: exp(TRHO) x " + f +
                        ", in the unit of the curve's abscissa; the run's abscissa is s / " + f + ", " + kAbscissaFile +
                        "):");
    } else {
        lines.push_back("pole pairs (exp(TRHO): the position in the unit of the abscissa):");
    }
    for (std::string& l : table(rows)) lines.push_back("  " + l);
    return lines;
}

}  // namespace

std::string number(std::optional<double> v, int digits) {
    if (!v) return "-";
    return pf::significant(*v, digits, 1e-4, 1e7, pf::Zeros::Kept);
}

Summary read_summary(const Folder& folder, const std::string& name) {
    const std::string path = folder.shown(name);
    // Values nested deeper than a summary's are not kept: a file of nested
    // brackets would take many times its size in memory.
    bool too_deep = false;
    // Returning false drops the value but lets the parse go on, and the result would look like a
    // valid document with gaps. The flag records that this happened. The outermost object has
    // depth 0, so depth 15 is kept and 16 is not.
    const auto shallow = [&too_deep](int depth, Json::parse_event_t, Json&) {
        if (depth < kMaxSummaryDepth) return true;
        too_deep = true;
        return false;
    };
    // The final false makes a syntax error give a discarded value instead of the library's own
    // exception, which report_dir does not catch.
    Json j = Json::parse(folder.text(name, kSummaryLimit, "a run summary"), shallow, false);
    if (j.is_discarded()) throw ReportError(path + ": not a summary of a fitting run: the file is not JSON");
    if (too_deep) {
        throw ReportError(path + ": not a summary of a fitting run: its values are nested deeper than " +
                          std::to_string(kMaxSummaryDepth) + " levels");
    }
    // From here on j is known to be an object, which the lookups by key below rely on.
    const Reader in(path, j);
    Summary s;
    s.file = path;
    s.program = in.text(in.key("program"), "\"program\"");
    s.iterations = in.integer(in.key("iterations"), "\"iterations\"");
    for (const Json& c : in.array(in.key("chi2"), "\"chi2\"")) s.chi2.push_back(in.number(c, "an entry of \"chi2\""));
    s.points = in.integer(in.key("points"), "\"points\"");
    for (const Json& p : in.array(in.key("parameters"), "\"parameters\"")) {
        // Without this test, key() would report a missing "name" for an entry that is not an
        // object at all.
        if (!p.is_object()) in.fail("an entry of \"parameters\" is not an object");
        s.parameters.push_back(Parameter{in.text(in.key(p, "name", "a parameter"), "a parameter's \"name\""),
                                         in.number(in.key(p, "value", "a parameter"), "a parameter's \"value\""),
                                         in.number(in.key(p, "stderr", "a parameter"), "a parameter's \"stderr\"")});
    }
    s.reduced_chi2 = in.number(in.key("reduced_chi2"), "\"reduced_chi2\"");
    s.verdict = in.text(in.key("verdict"), "\"verdict\"");
    // With the verdict held to these three texts, Summary::converged() can compare strings and
    // report() can print it unescaped.
    if (s.verdict != "converged" && s.verdict != "not converged" && s.verdict != "failed") {
        in.fail("\"verdict\" is \"" + printable(s.verdict) + "\", not \"converged\", \"not converged\" or \"failed\"");
    }
    for (const Json& r : in.array(in.key("reasons"), "\"reasons\"")) {
        s.reasons.push_back(in.text(r, "an entry of \"reasons\""));
    }
    // This key and the two after it are optional. contains() comes first because operator[] on a
    // non-const document inserts a null for a missing key.
    if (j.contains("covariance_file")) {
        s.covariance_file = in.text(j["covariance_file"], "\"covariance_file\"");
        // Only a file of the folder itself: the summary must not lead the report elsewhere.
        if (!s.covariance_file.empty() && !plain_file_name(s.covariance_file)) {
            in.fail("\"covariance_file\" is \"" + printable(s.covariance_file) +
                    "\", not the name of a file in the folder (no \"/\", not \".\" or \"..\", no control "
                    "characters)");
        }
    }
    // When the key is absent, covariance_known keeps its default, true.
    if (j.contains("covariance_known")) {
        if (!j["covariance_known"].is_boolean()) in.fail("\"covariance_known\" is not true or false");
        s.covariance_known = j["covariance_known"].get<bool>();
    }
    if (j.contains("pairs")) {
        for (const Json& p : in.array(j["pairs"], "\"pairs\"")) {
            if (!p.is_object()) in.fail("an entry of \"pairs\" is not an object");
            s.pairs.push_back(Pair{in.number(in.key(p, "TRHO", "a pair"), "a pair's \"TRHO\""),
                                   in.number(in.key(p, "TXI", "a pair"), "a pair's \"TXI\"")});
        }
    }
    return s;
}

std::vector<double> read_covariance(const Folder& folder, const Summary& s) {
    // A missing file: no covariance; one that exists but cannot be read is an error.
    if (s.covariance_file.empty()) return {};
    std::optional<std::string> file =
        folder.named_text(s.file, s.covariance_file, kCovarianceLimit, "a covariance file");
    if (!file) return {};
    std::string& text = *file;
    const std::string path = folder.shown(s.covariance_file);
    // std::from_chars takes only e or E as the exponent letter, so a Fortran-style 1.5D-03 is
    // turned into 1.5E-03, in place, before parsing.
    for (char& c : text) {
        if (c == 'D' || c == 'd') c = 'E';
    }
    std::vector<double> values;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        if (std::isspace(static_cast<unsigned char>(*p)) || *p == ',') {
            ++p;
            continue;
        }
        double v = 0.0;
        // Reads the longest number at p and leaves r.ptr just after it, so each success moves p
        // forward and the loop ends. A leading '+' is not accepted.
        const auto r = std::from_chars(p, end, v);
        if (r.ec != std::errc()) {
            // Quotes at most 20 bytes from the failing place, escaped, since they come straight
            // from the file.
            throw ReportError(path + ": not a covariance file: \"" +
                              printable(std::string_view(p, std::min<std::ptrdiff_t>(20, end - p))) +
                              "\" is not a number");
        }
        values.push_back(v);
        p = r.ptr;
    }
    // The number of values is not judged here; correlations() compares it with the square of the
    // number of parameters.
    return values;
}

std::optional<int> read_abscissa(const Folder& folder) {
    // A link that leads nowhere is an abscissa.json that cannot be read, not none.
    if (!folder.has(kAbscissaFile, true)) return std::nullopt;
    const std::string path = folder.shown(kAbscissaFile);
    const Json j = Json::parse(folder.text(kAbscissaFile, kAbscissaLimit, "an abscissa file"), nullptr, false);
    // Throws on every call, so f below is dereferenced only when the key was found.
    const auto fail = [&](const std::string& why) {
        throw ReportError(path + ": not the abscissa of a step: " + why +
                          "; the steps' positions cannot be given in the curve's unit");
    };
    if (j.is_discarded()) fail("the file is not JSON");
    if (!j.is_object()) fail("the document is not an object");
    const auto f = j.find("log10_factor");
    if (f == j.end()) fail("no \"log10_factor\"");
    const std::string range = std::to_string(kMaxAbscissaFactor);
    // The range is tested on the 64-bit value before get<int>() narrows it: 300 and -300 pass, 301
    // and 3.0 do not.
    if (!f->is_number_integer() ||
        (f->is_number_unsigned()
             ? f->get<std::uint64_t>() > static_cast<std::uint64_t>(kMaxAbscissaFactor)
             : f->get<std::int64_t>() < -kMaxAbscissaFactor || f->get<std::int64_t>() > kMaxAbscissaFactor)) {
        fail("\"log10_factor\" is not an integer from -" + range + " to " + range);
    }
    return f->get<int>();
}

std::vector<std::string> report(const Summary& s, const std::vector<double>& covariance,
                                std::optional<int> log10_factor) {
    std::vector<std::string> lines;
    lines.push_back("== " + s.file + ": " + printable(s.program) + ", " + std::to_string(s.iterations) +
                    (s.iterations == 1 ? " iteration: " : " iterations: ") + s.verdict);
    // The table that follows lists TRHO as the run fitted it, in the divided abscissa, while the
    // pole pairs further down are scaled back. This line keeps the two from being confused.
    if (log10_factor && !s.pairs.empty()) {
        lines.push_back("parameters of the run, whose abscissa is s / " + power_of_ten(*log10_factor) + " (" +
                        kAbscissaFile + "): exp(TRHO) is a position in that abscissa");
    }
    std::vector<std::vector<std::string>> rows{{"parameter", "value", "standard error", "relative error"}};
    for (const Parameter& p : s.parameters)
        rows.push_back({printable(p.name), number(p.value, 7), number(p.stderr_, 3), relative(p)});
    for (std::string& l : table(rows)) lines.push_back(std::move(l));
    for (std::string& l : correlations(s, covariance)) lines.push_back(std::move(l));
    // The start value comes first in the list, so the last entry is the final CHI2. It may itself
    // be null, which number() prints as a dash, as it does for an empty list.
    const std::optional<double> chi2 = s.chi2.empty() ? std::nullopt : s.chi2.back();
    lines.push_back((s.program == "polfit1" ? "equations " : "points ") + std::to_string(s.points) + ", parameters " +
                    std::to_string(s.parameters.size()) + ", CHI2 " + number(chi2, 5) + ", reduced CHI2 " +
                    number(s.reduced_chi2, 5));
    if (!s.pairs.empty()) {
        for (std::string& l : pairs(s, log10_factor)) lines.push_back(std::move(l));
    }
    lines.push_back("verdict: " + s.verdict);
    // Reasons are free text from the file, so they are escaped before they reach the terminal.
    for (const std::string& r : s.reasons) lines.push_back("  " + printable(r));
    return lines;
}

}  // namespace polreport
