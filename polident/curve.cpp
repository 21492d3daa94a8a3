/*
 * Turns the text of a measured curve into points sorted by ascending s, or throws a CurveError
 * saying where the text fails. read_curve loads the file and hands it to parse_curve, which drops
 * blank and comment lines, then looks at the first remaining line: an integer with no other number
 * after it is a count and sends the text to parse_counted, anything else is read as columns. Both
 * paths cut lines with split, convert with parse_real and end in finish, which sorts the points
 * and makes the checks that need the whole curve. Lines keep their number in the file all the way,
 * for the messages.
 */
#include "curve.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>
#include <sstream>

#include "text.h"

namespace polident {
namespace {

// Applies to both paths: parse_counted tests the announced count before storing a value, the
// column reader tests before each new point.
constexpr std::size_t kMaxCurvePoints = 100000;

std::string where(const std::string& name, std::size_t line) { return name + ", line " + std::to_string(line) + ": "; }

// Makes a piece of the file fit for an error message: at most 40 bytes, with anything outside
// printable ASCII escaped, so a tab shows as \x09.
std::string shown(const std::string& token) {
    std::string out;
    for (unsigned char c : token.substr(0, 40)) {
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return token.size() > 40 ? out + "..." : out;
}

// A finite real number filling the whole token (plain decimal or exponent
// form, a leading '+' allowed).
bool parse_real(std::string_view token, double& v) {
    // The plus sign is removed by hand before parse_whole sees the token. Infinities and NaN are
    // refused here, so the comparisons and the sort in finish meet only ordinary numbers.
    if (!token.empty() && token[0] == '+') token.remove_prefix(1);
    return parse_whole(token, v) && std::isfinite(v);
}

struct Line {
    std::size_t number;
    std::string text;
};

std::vector<std::string> split(const std::string& text, bool semicolons) {
    std::vector<std::string> out;
    if (semicolons) {
        std::string field;
        std::istringstream in(text);
        while (std::getline(in, field, ';')) {
            const auto b = field.find_first_not_of(" \t");
            const auto e = field.find_last_not_of(" \t");
            field = b == std::string::npos ? std::string() : field.substr(b, e - b + 1);
            std::replace(field.begin(), field.end(), ',', '.');
            out.push_back(field);
        }
        if (!text.empty() && text.back() == ';') out.emplace_back();
        // A trailing separator leaves an empty last field: ignore it.
        while (!out.empty() && out.back().empty()) out.pop_back();
        return out;
    }
    std::string cur;
    // Set once a comma has been seen since the last field. "1 , 2" therefore gives two fields,
    // while "1,,2" gives 1, an empty field and 2. A comma at the start or end of the line adds
    // nothing.
    bool had_comma = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == ',') {
            if (!cur.empty()) {
                out.push_back(cur);
                cur.clear();
                had_comma = false;
            } else if (c == ',' && had_comma) {
                out.emplace_back();  // two commas: an empty field
            }
            if (c == ',') had_comma = true;
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

void finish(Curve& c) {
    if (c.s.size() < 8)
        throw CurveError(c.file + ": " + std::to_string(c.s.size()) +
                         " point(s): at least 8 are needed to identify a pair");
    // Equal neighbours clear neither flag, so a rising curve with repeated abscissae still counts
    // as ascending and is left in file order.
    bool asc = true, desc = true;
    for (std::size_t i = 1; i < c.s.size(); ++i) {
        if (c.s[i] < c.s[i - 1]) asc = false;
        if (c.s[i] > c.s[i - 1]) desc = false;
    }
    // The sort moves indices, not values: order[i] is the file position of the i-th point, and the
    // same permutation is then applied to s, y and sig so that each point stays together.
    std::vector<std::size_t> order(c.s.size());
    std::iota(order.begin(), order.end(), 0);
    if (!asc) {
        (desc ? c.descending : c.reordered) = true;
        // Sorted by s (a descending file reversed), points of equal abscissa in file order.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return c.s[a] < c.s[b]; });
    }
    auto permute = [&](std::vector<double>& v) {
        // sig is empty when the file has no third column.
        if (v.empty()) return;
        std::vector<double> w(v.size());
        for (std::size_t i = 0; i < order.size(); ++i) w[i] = v[order[i]];
        v.swap(w);
    };
    permute(c.s);
    permute(c.y);
    permute(c.sig);
    // Once sorted, equal ends mean that all abscissae are equal.
    if (c.s.front() == c.s.back()) throw CurveError(c.file + ": every point has the same abscissa");
}

// Compares the last path component only: "run/id.dat" matches id.dat, "run/myid.dat" does not.
bool is_named(const std::string& file, const char* base) {
    const auto slash = file.find_last_of('/');
    return file.substr(slash == std::string::npos ? 0 : slash + 1) == base;
}

Curve parse_counted(const std::string& name, const std::vector<Line>& lines, long long n, bool log10_abscissa) {
    Curve c;
    c.file = name;
    c.layout = log10_abscissa ? "id.dat" : "cpl.dat";
    if (n < 8)
        throw CurveError(where(name, lines[0].number) + "the count " + std::to_string(n) +
                         " is too small: at least 8 points are needed");
    if (n > static_cast<long long>(kMaxCurvePoints))
        throw CurveError(where(name, lines[0].number) + "the count " + std::to_string(n) + " is above " +
                         std::to_string(kMaxCurvePoints));
    std::vector<double> values;
    // The bounds on n come first, so 2*n can neither be negative nor overflow. Values are gathered
    // as one flat list, because a line may hold any number of them, and are paired up afterwards.
    const std::size_t want = static_cast<std::size_t>(2 * n);
    std::size_t last_line = lines[0].number;
    for (std::size_t li = 1; li < lines.size() && values.size() < want; ++li) {
        last_line = lines[li].number;
        for (const auto& tok : split(lines[li].text, false)) {
            if (values.size() == want) break;  // the rest of the record holding the last value is ignored
            double v;
            if (!parse_real(tok, v))
                throw CurveError(where(name, lines[li].number) + "\"" + shown(tok) + "\" is not a number");
            values.push_back(v);
        }
    }
    if (values.size() < want)
        throw CurveError(where(name, last_line) + "the file ends after " + std::to_string(values.size() / 2) +
                         " of the " + std::to_string(n) + " points its first line announces");
    for (std::size_t i = 0; i < want; i += 2) {
        const double x = values[i];
        // A stored logarithm of 2 becomes s = 100. A large exponent overflows to infinity and a
        // very negative one underflows to 0; the test below refuses both.
        const double s = log10_abscissa ? std::pow(10.0, x) : x;
        if (!(s > 0) || !std::isfinite(s))
            throw CurveError(name + ": point " + std::to_string(i / 2 + 1) + ": the abscissa " +
                             shown(std::to_string(x)) +
                             (log10_abscissa ? " (a base-10 logarithm) is out of range" : " is not positive"));
        c.s.push_back(s);
        c.y.push_back(values[i + 1]);
    }
    finish(c);
    return c;
}

}  // namespace

Curve parse_curve(const std::string& name, const std::string& text) {
    std::vector<Line> lines;
    {
        std::size_t number = 0, pos = 0;
        while (pos <= text.size()) {
            auto end = text.find('\n', pos);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(pos, end - pos);
            // Blank and comment lines are counted too, so the numbers in messages agree with a
            // text editor.
            ++number;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.find('\0') != std::string::npos)
                throw CurveError(where(name, number) + "the line holds a NUL byte: this is not a text file");
            const auto first = line.find_first_not_of(" \t");
            if (first != std::string::npos && line[first] != '#') lines.push_back({number, line});
            if (end == text.size()) break;
            pos = end + 1;
        }
    }
    if (lines.empty()) throw CurveError(name + ": the file holds no points");

    // A leading count: the suite's id.dat or cpl.dat.
    {
        const auto tok = split(lines[0].text, false);
        long long n;
        if (!tok.empty() && parse_whole(tok[0], n)) {
            // A second number on the line makes it a point: "8 npts" is a count, "3 30" is the
            // point s = 3, y = 30.
            bool rest_is_label = true;
            double v;
            for (std::size_t i = 1; i < tok.size(); ++i)
                if (parse_real(tok[i], v)) rest_is_label = false;
            if (rest_is_label) {
                const bool log10 =
                    lines[0].text.find("Nombre de points") != std::string::npos || is_named(name, "id.dat");
                return parse_counted(name, lines, n, log10);
            }
        }
    }

    Curve c;
    c.file = name;
    // Decided once for the whole file, since a comma changes its meaning with it.
    const bool semicolons =
        std::any_of(lines.begin(), lines.end(), [](const Line& l) { return l.text.find(';') != std::string::npos; });
    c.layout = semicolons ? "columns (semicolons, decimal comma)" : "columns";
    std::size_t columns = 0, first_data = 0;
    for (std::size_t li = 0; li < lines.size(); ++li) {
        const auto tok = split(lines[li].text, semicolons);
        std::vector<double> v(tok.size());
        bool numeric = !tok.empty();
        std::size_t bad = 0;
        for (std::size_t i = 0; i < tok.size(); ++i)
            if (!parse_real(tok[i], v[i])) {
                // Only the first bad field is remembered, the one the message quotes.
                if (numeric) bad = i;
                numeric = false;
            }
        if (!numeric) {
            // Only the first line kept may fail to be numeric; it may follow comments, as li
            // counts kept lines.
            if (li == 0) continue;  // the header line
            throw CurveError(where(name, lines[li].number) + "\"" + shown(tok.empty() ? lines[li].text : tok[bad]) +
                             "\" is not a number" +
                             (li == 1 && first_data == 0 ? " (only one header line is allowed)" : ""));
        }
        if (tok.size() < 2 || tok.size() > 3)
            throw CurveError(where(name, lines[li].number) + std::to_string(tok.size()) +
                             " value(s): a point is s, y and optionally its standard deviation");
        // The first point fixes the number of columns for the rest, so sig is either empty or as
        // long as s.
        if (columns == 0) {
            columns = tok.size();
            first_data = li;
        } else if (tok.size() != columns) {
            throw CurveError(where(name, lines[li].number) + std::to_string(tok.size()) + " values where line " +
                             std::to_string(lines[first_data].number) + " has " + std::to_string(columns));
        }
        // Written as a negated comparison, so zero is refused along with negative values.
        if (!(v[0] > 0))
            throw CurveError(where(name, lines[li].number) + "the abscissa " + shown(tok[0]) +
                             " is not positive (s itself is expected, not its logarithm)");
        if (columns == 3 && !(v[2] > 0))
            throw CurveError(where(name, lines[li].number) + "the standard deviation " + shown(tok[2]) +
                             " is not positive");
        if (c.s.size() == kMaxCurvePoints)
            throw CurveError(where(name, lines[li].number) + "more than " + std::to_string(kMaxCurvePoints) +
                             " points");
        c.s.push_back(v[0]);
        c.y.push_back(v[1]);
        if (columns == 3) c.sig.push_back(v[2]);
    }
    c.has_sigma = columns == 3;
    finish(c);
    return c;
}

Curve read_curve(const std::string& file) {
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) throw CurveError(file + ": is a folder, not a file");
    if (!std::filesystem::exists(file, ec)) throw CurveError(file + ": the file does not exist");
    std::string text;
    try {
        text = file_text(file);
    } catch (const std::runtime_error& e) {
        // Callers then have a single exception type to catch for a curve that cannot be used.
        throw CurveError(e.what());
    }
    return parse_curve(file, text);
}

}  // namespace polident
