#include "curve.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <sstream>
#include <string_view>

#include "input_file.h"
#include "text.h"

namespace polident {
namespace {

// Lines kept at most: a count and 2 kMaxCurvePoints values one a line (the
// counted layouts), more than a header and kMaxCurvePoints points (columns).
// The lines beyond cannot change the outcome, so they are not read.
constexpr std::size_t kMaxKeptLines = 2 * kMaxCurvePoints + 2;

// How to write a curve whose commas cannot be told apart.
constexpr const char* kHowToWrite =
    "separate the values by tabs or semicolons and write decimal commas (0,5<TAB>1,25 or 0,5;1,25), or separate "
    "them by commas or blanks and write decimal points (0.5,1.25 or 0.5 1.25)";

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

// Splits text handed in pieces into its lines, keeping those that are
// neither blank nor '#' comments, and refusing at once a NUL byte or a line
// beyond kMaxLineLength.
class LineSplitter {
public:
    explicit LineSplitter(const std::string& name) : name_(name) {}

    // Takes the next piece; false once kMaxKeptLines lines are kept.
    bool take(std::string_view piece) {
        while (!piece.empty()) {
            const auto nl = piece.find('\n');
            const auto part = piece.substr(0, nl);
            if (part.find('\0') != std::string_view::npos)
                throw CurveError(where(name_, number_ + 1) + "the line holds a NUL byte: this is not a text file");
            if (cur_.size() + part.size() > kMaxLineLength + 1) too_long();  // + 1: a carriage return
            cur_.append(part);
            if (nl == std::string_view::npos) break;
            end_line();
            if (kept.size() == kMaxKeptLines) return false;
            piece.remove_prefix(nl + 1);
        }
        return true;
    }

    // The end of the text: its last line, if it has no line end, is kept too.
    void finish() { end_line(); }

    // The number of the line being read.
    std::size_t line() const { return number_ + 1; }

    std::vector<Line> kept;

private:
    [[noreturn]] void too_long() const {
        throw CurveError(where(name_, number_ + 1) + "the line is longer than " + std::to_string(kMaxLineLength) +
                         " characters: a line of a curve holds a few numbers (is this a text file of points, one "
                         "a line?)");
    }

    void end_line() {
        if (!cur_.empty() && cur_.back() == '\r') cur_.pop_back();
        if (cur_.size() > kMaxLineLength) too_long();
        ++number_;
        const auto first = cur_.find_first_not_of(" \t");
        if (first != std::string::npos && cur_[first] != '#') kept.push_back({number_, cur_});
        cur_.clear();
    }

    const std::string& name_;
    std::string cur_;
    std::size_t number_ = 0;  // lines ended so far
};

CurveError too_large(const std::string& name, std::size_t line) {
    return CurveError(where(name, line) + "the file goes on beyond " + std::to_string(kMaxCurveBytes >> 20) + " MiB (" +
                      std::to_string(kMaxCurveBytes) + " bytes): a curve of at most " +
                      std::to_string(kMaxCurvePoints) + " points is far smaller; give a file holding the curve alone");
}

// How a line separates its values, as far as the line itself tells.
enum class Form {
    Plain,             // blanks or tabs, no comma
    Semicolons,        // semicolons (commas are decimal commas)
    TabsDecimalComma,  // tabs between values, each comma inside a value
    Commas,            // commas between values (with or without blanks or tabs)
    Mixed,             // tabs between values and commas that may be decimal commas or separators
};

Form form_of(const std::string& text) {
    if (text.find(';') != std::string::npos) return Form::Semicolons;
    if (text.find(',') == std::string::npos) return Form::Plain;
    bool tab_between = false, decimal = false, separating = false, odd = false;
    bool tab_pending = false, seen_field = false;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t') {
            if (text[i] == '\t') tab_pending = true;
            ++i;
            continue;
        }
        const auto e = std::min(text.find_first_of(" \t", i), text.size());
        const std::string_view f(text.data() + i, e - i);
        if (seen_field && tab_pending) tab_between = true;
        seen_field = true;
        tab_pending = false;
        const auto b = f.find_first_not_of(','), l = f.find_last_not_of(',');
        const bool inner = b != std::string_view::npos && f.substr(b, l - b + 1).find(',') != std::string_view::npos;
        if (inner) {
            // One comma inside a value without a decimal point: a decimal comma.
            if (b == 0 && l == f.size() - 1 && std::count(f.begin(), f.end(), ',') == 1 &&
                f.find('.') == std::string_view::npos)
                decimal = true;
            else
                odd = true;
        } else if (f.find(',') != std::string_view::npos) {
            separating = true;  // commas only at the edges of the value: "0.5,<TAB>1.25"
        }
        i = e;
    }
    if (!tab_between) return Form::Commas;
    if (odd || (decimal && separating)) return Form::Mixed;
    return decimal ? Form::TabsDecimalComma : Form::Commas;
}

// The separators of a file's points.
enum class Sep {
    Default,     // blanks, tabs and commas
    Semicolons,  // semicolons; a comma is a decimal comma
    Tabs,        // blanks and tabs; a comma is a decimal comma
};

std::vector<std::string> split(const std::string& text, Sep sep) {
    std::vector<std::string> out;
    if (sep == Sep::Tabs) {
        std::string cur;
        for (char c : text) {
            if (c == ' ' || c == '\t') {
                if (!cur.empty()) out.push_back(cur);
                cur.clear();
            } else {
                cur += c == ',' ? '.' : c;
            }
        }
        if (!cur.empty()) out.push_back(cur);
        return out;
    }
    if (sep == Sep::Semicolons) {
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
    bool asc = true, desc = true;
    for (std::size_t i = 1; i < c.s.size(); ++i) {
        if (c.s[i] < c.s[i - 1]) asc = false;
        if (c.s[i] > c.s[i - 1]) desc = false;
    }
    std::vector<std::size_t> order(c.s.size());
    std::iota(order.begin(), order.end(), 0);
    if (!asc) {
        (desc ? c.descending : c.reordered) = true;
        // Sorted by s (a descending file reversed), points of equal abscissa in file order.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return c.s[a] < c.s[b]; });
    }
    auto permute = [&](std::vector<double>& v) {
        if (v.empty()) return;
        std::vector<double> w(v.size());
        for (std::size_t i = 0; i < order.size(); ++i) w[i] = v[order[i]];
        v.swap(w);
    };
    permute(c.s);
    permute(c.y);
    permute(c.sig);
    if (!c.line.empty()) {
        std::vector<std::size_t> l(c.line.size());
        for (std::size_t i = 0; i < order.size(); ++i) l[i] = c.line[order[i]];
        c.line.swap(l);
    }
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
    std::vector<std::size_t> value_line;
    const std::size_t want = static_cast<std::size_t>(2 * n);
    std::size_t last_line = lines[0].number;
    for (std::size_t li = 1; li < lines.size() && values.size() < want; ++li) {
        last_line = lines[li].number;
        for (const auto& tok : split(lines[li].text, Sep::Default)) {
            if (values.size() == want) break;  // the rest of the record holding the last value is ignored
            double v;
            if (!parse_real(tok, v))
                throw CurveError(where(name, lines[li].number) + "\"" + shown(tok) + "\" is not a number");
            values.push_back(v);
            value_line.push_back(lines[li].number);
        }
    }
    if (values.size() < want)
        throw CurveError(where(name, last_line) + "the file ends after " + std::to_string(values.size() / 2) +
                         " of the " + std::to_string(n) + " points its first line announces");
    for (std::size_t i = 0; i < want; i += 2) {
        const double x = values[i];
        const double s = log10_abscissa ? std::pow(10.0, x) : x;
        if (!(s > 0) || !std::isfinite(s))
            throw CurveError(name + ": point " + std::to_string(i / 2 + 1) + ": the abscissa " +
                             shown(std::to_string(x)) +
                             (log10_abscissa ? " (a base-10 logarithm) is out of range" : " is not positive"));
        c.s.push_back(s);
        c.y.push_back(values[i + 1]);
        c.line.push_back(value_line[i]);
    }
    finish(c);
    return c;
}

// The values of a line as numbers; on failure, bad is the first token that is not one.
bool numeric(const std::vector<std::string>& tok, std::vector<double>& v, std::size_t& bad) {
    v.assign(tok.size(), 0.0);
    for (std::size_t i = 0; i < tok.size(); ++i)
        if (!parse_real(tok[i], v[i])) {
            bad = i;
            return false;
        }
    return !tok.empty();
}

// The names of a header line: split at semicolons, else tabs, else commas,
// else blanks (so that "f [Hz], H [m/N]" names two columns), each trimmed
// of blanks and quotes.
std::vector<std::string> header_names(const std::string& text) {
    const char sep = text.find(';') != std::string::npos    ? ';'
                     : text.find('\t') != std::string::npos ? '\t'
                     : text.find(',') != std::string::npos  ? ','
                                                            : ' ';
    std::vector<std::string> out;
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t to = text.find(sep, from);
        if (to == std::string::npos) to = text.size();
        std::string name = text.substr(from, to - from);
        const auto first = name.find_first_not_of(" \t\r\"'"), last = name.find_last_not_of(" \t\r\"'");
        name = first == std::string::npos ? "" : name.substr(first, last - first + 1);
        if (!name.empty() || sep != ' ') out.push_back(name);
        from = to + 1;
    }
    return out;
}

Sep sep_of(Form f) {
    return f == Form::Semicolons ? Sep::Semicolons : f == Form::TabsDecimalComma ? Sep::Tabs : Sep::Default;
}

Curve parse_columns(const std::string& name, const std::vector<Line>& lines) {
    // The first line is a header when it is not numeric read as it is written.
    std::vector<double> v;
    std::size_t bad = 0;
    const std::size_t first = numeric(split(lines[0].text, sep_of(form_of(lines[0].text))), v, bad) ? 0 : 1;

    // The separators, from the points' lines: semicolons on any of them, else
    // tabs with decimal commas on any of them, else blanks, tabs and commas.
    std::vector<Form> forms;
    for (std::size_t li = first; li < lines.size(); ++li) forms.push_back(form_of(lines[li].text));
    auto find = [&](Form f) {
        const auto it = std::find(forms.begin(), forms.end(), f);
        return it == forms.end() ? lines.size() : first + static_cast<std::size_t>(it - forms.begin());
    };
    const std::size_t semi = find(Form::Semicolons), tabs = find(Form::TabsDecimalComma);
    const Sep sep = semi < lines.size() ? Sep::Semicolons : tabs < lines.size() ? Sep::Tabs : Sep::Default;

    Curve c;
    c.file = name;
    c.layout = sep == Sep::Tabs ? "columns (tabs, decimal comma)" : "columns";
    if (first == 1) c.names = header_names(lines[0].text);
    bool decimal_comma = false;
    std::size_t columns = 0, first_data = 0;
    for (std::size_t li = first; li < lines.size(); ++li) {
        const std::string& text = lines[li].text;
        const Form form = forms[li - first];
        const std::string at = where(name, lines[li].number);
        if (form == Form::Mixed)
            throw CurveError(
                at + "tabs between the values and a comma that may be a decimal comma or a separator: " + kHowToWrite);
        if (sep == Sep::Tabs && form == Form::Commas)
            throw CurveError(at + "commas between the values, where line " + std::to_string(lines[tabs].number) +
                             " has tabs between them and decimal commas: " + kHowToWrite);
        const auto tok = split(text, sep);
        if (!numeric(tok, v, bad)) {
            if (sep == Sep::Semicolons && form != Form::Semicolons) {
                std::vector<double> w;
                std::size_t b2 = 0;
                if (numeric(split(text, Sep::Default), w, b2))
                    throw CurveError(at + "no semicolon between the values, where line " +
                                     std::to_string(lines[semi].number) +
                                     " has semicolons: separate the values of every line by semicolons (0,5;1,25)");
            }
            throw CurveError(at + "\"" + shown(tok.empty() ? text : tok[bad]) + "\" is not a number" +
                             (li == 1 && first == 1 ? " (only one header line is allowed)" : ""));
        }
        // With commas between values, a line of a wrong count may hold decimal commas.
        const std::string hint = sep == Sep::Default && text.find(',') != std::string::npos
                                     ? std::string(
                                           " (if the commas are decimal commas, separate the values by tabs or "
                                           "semicolons: 0,5<TAB>1,25 or 0,5;1,25)")
                                     : std::string();
        if (tok.size() < 2 || tok.size() > 3)
            throw CurveError(at + std::to_string(tok.size()) +
                             " value(s): a point is s, y and optionally its standard deviation" + hint);
        if (columns == 0) {
            columns = tok.size();
            first_data = li;
        } else if (tok.size() != columns) {
            throw CurveError(at + std::to_string(tok.size()) + " values where line " +
                             std::to_string(lines[first_data].number) + " has " + std::to_string(columns) + hint);
        }
        if (!(v[0] > 0))
            throw CurveError(at + "the abscissa " + shown(tok[0]) +
                             " is not positive (s itself is expected, not its logarithm)");
        if (columns == 3 && !(v[2] > 0))
            throw CurveError(at + "the standard deviation " + shown(tok[2]) + " is not positive");
        if (c.s.size() == kMaxCurvePoints)
            throw CurveError(at + "more than " + std::to_string(kMaxCurvePoints) + " points: polident reads at most " +
                             std::to_string(kMaxCurvePoints) + "; keep every other point, or fit a range at a time");
        if (sep != Sep::Default && text.find(',') != std::string::npos) decimal_comma = true;
        c.s.push_back(v[0]);
        c.y.push_back(v[1]);
        c.line.push_back(lines[li].number);
        if (columns == 3) c.sig.push_back(v[2]);
    }
    if (sep == Sep::Semicolons)
        c.layout = decimal_comma ? "columns (semicolons, decimal comma)" : "columns (semicolons)";
    c.has_sigma = columns == 3;
    finish(c);
    return c;
}

Curve parse_lines(const std::string& name, const std::vector<Line>& lines) {
    if (lines.empty()) throw CurveError(name + ": the file holds no points");

    // A leading count: the suite's id.dat or cpl.dat.
    const auto tok = split(lines[0].text, Sep::Default);
    long long n;
    if (!tok.empty() && parse_whole(tok[0], n)) {
        bool rest_is_label = true;
        double v;
        for (std::size_t i = 1; i < tok.size(); ++i)
            if (parse_real(tok[i], v)) rest_is_label = false;
        if (rest_is_label) {
            const bool log10 = lines[0].text.find("Nombre de points") != std::string::npos || is_named(name, "id.dat");
            return parse_counted(name, lines, n, log10);
        }
    }
    return parse_columns(name, lines);
}

}  // namespace

Curve parse_curve(const std::string& name, const std::string& text) {
    LineSplitter lines(name);
    const std::string_view all(text);
    if (lines.take(all.substr(0, kMaxCurveBytes))) {
        if (all.size() > kMaxCurveBytes) throw too_large(name, lines.line());
        lines.finish();
    }
    return parse_lines(name, lines.kept);
}

Curve read_curve(const std::string& file) {
    LineSplitter lines(file);
    ReadEnd end;
    try {
        end = read_regular_file(file, kMaxCurveBytes, "the curve", [&](std::string_view p) { return lines.take(p); });
    } catch (const CurveError&) {
        throw;
    } catch (const std::runtime_error& e) {
        throw CurveError(e.what());
    }
    if (end == ReadEnd::Beyond) throw too_large(file, lines.line());
    if (end == ReadEnd::Ended) lines.finish();
    return parse_lines(file, lines.kept);
}

}  // namespace polident
