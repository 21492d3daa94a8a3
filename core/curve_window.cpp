/*
 * Reads a curve, selects the points to fit between two abscissa bounds, and writes the listing and
 * header that describe them. The point count is validated before any pair is stored, and
 * choose_window then turns the bounds into 1-based inclusive indices that the later functions
 * take. check_window_bounds is a separate step because choose_window assumes increasing abscissae
 * without testing for them. The helpers at the top build error texts, converting values to the
 * user's unit only for display.
 */
#include "curve_window.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "constants.h"
#include "errors.h"
#include "records.h"

namespace pf {
namespace {

// Nine significant digits, without trailing zeros and independent of the locale. to_chars adds no
// terminator, so the string ends at res.ptr.
std::string digits(double v) {
    char buf[40];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 9);
    return std::string(buf, res.ptr);
}

// A value the program holds, in the unit the user gives it.
double user_value(AbscissaUnit unit, double x) { return unit == AbscissaUnit::Log10 ? x / kC10 : x; }

// An abscissa of the curve as the user reads it.
std::string shown_abscissa(AbscissaUnit unit, double x) {
    switch (unit) {
    case AbscissaUnit::LnOfS: return "ln s = " + digits(x) + " (s = " + digits(std::exp(x)) + ")";
    case AbscissaUnit::Log10: return "log10 s = " + digits(user_value(unit, x));
    case AbscissaUnit::AsRead: break;
    }
    return "x = " + digits(x);
}

const char* unit_name(AbscissaUnit unit) {
    switch (unit) {
    case AbscissaUnit::LnOfS: return "ln s";
    case AbscissaUnit::Log10: return "log10 s";
    case AbscissaUnit::AsRead: break;
    }
    return "the abscissa x of the curve";
}

// Expects a count already known to be out of range: anything not below min is reported as too
// large. The Range wording leaves the switch and uses the shared return at the end.
std::string count_message(const ListReader& in, const CurveCount& count, int n) {
    const std::string file = in.name() + ": ";
    const bool low = n < count.min;
    switch (count.wording) {
    case CountWording::Range: break;
    case CountWording::Holds:
        return low ? file + "the number of points is below zero (" + std::to_string(n) + ", at least " +
                         std::to_string(count.min) + ")"
                   : file + "the curve has more points than the program holds (" + std::to_string(n) + ", at most " +
                         std::to_string(count.max) + ")";
    case CountWording::CanHold:
        return low ? file + "the number of points is " + std::to_string(n) + "; it cannot be negative"
                   : file + std::to_string(n) + " points, more than the " + std::to_string(count.max) +
                         " the curve can hold";
    }
    return file + count.name + " = " + std::to_string(n) + " is outside " + std::to_string(count.min) + ".." +
           std::to_string(count.max);
}

template <class Real>
int read_pairs(ListReader& in, const CurveCount& count, Real* x, Real* y) {
    int n = 0;
    in.values(n);
    // This check must precede the allocation and the target list: a negative n would turn into a
    // huge size, and one above max would point past the caller's arrays.
    if (n < count.min || n > count.max) throw InputError(count_message(in, count, n));
    std::vector<ListReader::Target> targets;
    // Each point gives two targets, x then y, so a single read consumes the pairs in file order.
    targets.reserve(2 * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        targets.emplace_back(x + i);
        targets.emplace_back(y + i);
    }
    if (n > 0) in.read(targets);
    return n;
}

}  // namespace

int read_curve(ListReader& in, const CurveCount& count, double* x, double* y) { return read_pairs(in, count, x, y); }

int read_curve(ListReader& in, const CurveCount& count, float* x, float* y) { return read_pairs(in, count, x, y); }

// The scan never stops early, so the last match decides each end. For x = 1, 2, 3, 4 with bounds
// 1.5 and 3, the window is 2 to 3. If every point lies below xmin, i1 becomes npts + 1 and the
// window is empty.
void choose_window(int npts, const double* x, double xmin, double xmax, int& i1, int& i2) {
    i1 = 1;
    i2 = npts;
    for (int i = 1; i <= npts; ++i) {
        if (x[i - 1] < xmin) i1 = i + 1;
        if (x[i - 1] <= xmax) i2 = i;
    }
}

void check_window_bounds(const WindowNames& names, const double* x, double xmin, double xmax, int i1, int i2,
                         int npts) {
    // Zero can mean "none found" because points count from 1. An empty window skips the loop and
    // returns without error.
    int outside = 0;
    for (int i = i1; i <= i2 && outside == 0; ++i) {
        if (x[i - 1] < xmin || x[i - 1] > xmax) outside = i;
    }
    if (outside == 0) return;

    // This separates the two causes. With points 1, 2, 3 and xmax = 0.5, choose_window leaves i2
    // at 3, point 1 is outside, and the message blames xmax rather than the ordering.
    bool any_at_or_below_xmax = false;
    for (int i = 1; i <= npts; ++i) any_at_or_below_xmax = any_at_or_below_xmax || x[i - 1] <= xmax;
    // A point at or below xmax ends the window there, so with one the points
    // beyond the bounds come from abscissae out of order. (No point below xmin
    // is ever inside: the window starts after the last of them.)
    const std::string cause = any_at_or_below_xmax ? std::string("the abscissae must increase")
                                                   : std::string(names.xmax) + " is below every point";
    const double xo = x[outside - 1];
    const std::string side = xo < xmin ? std::string("below ") + names.xmin : std::string("above ") + names.xmax;
    std::string text = std::string(names.curve) + ": the fit window for " + names.xmin + " = " +
                       digits(user_value(names.unit, xmin)) + ", " + names.xmax + " = " +
                       digits(user_value(names.unit, xmax)) + " (" + names.settings + ", in " + unit_name(names.unit) +
                       ") runs from point " + std::to_string(i1) + " to point " + std::to_string(i2) + ", but point " +
                       std::to_string(outside) + " lies " + side + ": " + shown_abscissa(names.unit, xo) + "; " + cause;
    throw InputError(text);
}

void print_window(Output& out, int i1, int i2, const double* x, const double* y) {
    // Values are queued flat, three per point, so their order must match the fields of
    // window_format.
    std::vector<Value> values;
    for (int i = i1; i <= i2; ++i) {
        values.emplace_back(i);
        values.emplace_back(x[i - 1]);
        values.emplace_back(y[i - 1]);
    }
    out.format(window_format(), values);
}

// The window must hold at least one point, since an empty one gives 0/0, and each sig must be
// nonzero. Remainders 2 and 5 with errors 1 and 2 have weights 1 and 0.25, giving 3.25/1.25 = 2.6.
double weighted_mean_constant(int i1, int i2, const double* x, const double* y, const double* sig,
                              const std::function<double(double)>& rest) {
    double s0 = 0.0;
    double s1 = 0.0;
    for (int i = i1; i <= i2; ++i) {
        const double sig2 = sig[i - 1] * sig[i - 1];
        s0 = s0 + 1.0 / sig2;
        s1 = s1 + (y[i - 1] - rest(x[i - 1])) / sig2;
    }
    return s1 / s0;
}

void write_header(Style style, int npts, int nump, double xmin, double xmax) {
    Output h = Output::open("header.id", style);
    // The bounds are written as the caller holds them, without the unit conversion used in
    // messages.
    h.format(curve_header_format(), {Value(npts), Value(nump), Value(xmin), Value(xmax)});
    h.close();
}

}  // namespace pf
