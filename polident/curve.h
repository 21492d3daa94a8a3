// The user's curve: points (s, y[, sigma]) read from a text file in any of
// the layouts polident accepts, sorted by s.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace polident {

// A curve that cannot be read; the message names the file and the line.
struct CurveError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The bounds of what is read: no curve comes near them, and memory stays
// bounded whatever the file.
constexpr std::size_t kMaxCurvePoints = 100000;    // points of a curve
constexpr std::size_t kMaxLineLength = 4096;       // characters of a line (comments included)
constexpr std::size_t kMaxCurveBytes = 32u << 20;  // bytes of a file (32 MiB, comments included)

struct Curve {
    std::string file;  // the name as given
    // "columns", "columns (semicolons)", "columns (semicolons, decimal comma)",
    // "columns (tabs, decimal comma)", "id.dat", "cpl.dat"
    std::string layout;
    std::vector<double> s, y, sig;   // sorted by s (stable: equal abscissae keep their order)
    std::vector<std::size_t> line;   // the file's line of each point (when known)
    std::vector<std::string> names;  // the header's names of the columns, when it has a header
    bool has_sigma = false;
    bool descending = false;  // the file's points ran from high s to low s
    bool reordered = false;   // the file's points were neither ascending nor descending
};

// Reads a curve file. Layouts:
//  - columns: s, y and optionally a standard deviation per line, separated by
//    blanks, tabs or commas; or by semicolons, or tabs, with decimal commas
//    (a comma inside a value between tabs is a decimal comma: "0,5<TAB>1,25");
//    '#' comment lines, blank lines and one non-numeric header line before
//    the points are allowed; a file mixing commas between values with decimal
//    commas is refused, with a message that says how to write it;
//  - the suite's id.dat (a leading count, then log10 s and y pairs in free
//    layout) and cpl.dat (a leading count, then s and y pairs): a first line
//    holding one integer (and possibly a label) is the count; the pairs are
//    log10 s when the label says "Nombre de points" or the file is named
//    id.dat, s otherwise.
// Only a regular file is read (a FIFO, a device or a folder is refused before
// any read), and within the bounds above: a line holding a NUL byte or longer
// than kMaxLineLength, the point beyond kMaxCurvePoints or a byte beyond
// kMaxCurveBytes stops the reading at once.
// Throws CurveError on anything else.
Curve read_curve(const std::string& file);

// The same from text in memory (tests), within the same bounds.
Curve parse_curve(const std::string& name, const std::string& text);

}  // namespace polident
