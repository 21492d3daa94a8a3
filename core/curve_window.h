// The curve of a program, its fit window and the records that describe it:
// the curve file of every program that reads one (polstrip, polfit2, polfitn,
// polfitn0, polfit2e), the window, its listing and "header.id" of the
// curve-fitting programs.
#pragma once

#include <functional>

#include "listread.h"
#include "output.h"

namespace pf {

// How a point count outside its range is reported. The check is the same in
// every program; the three wordings are those the programs have always
// printed, which their end-to-end cases hold byte for byte.
enum class CountWording {
    Range,    // "<name> = 401 is outside 1..400" for either end
    Holds,    // "the number of points is below zero (-1, at least 0)",
              // "the curve has more points than the program holds (401, at most 400)"
    CanHold,  // "the number of points is -1; it cannot be negative",
              // "401 points, more than the 400 the curve can hold"
};

// The point count of a curve file: its range and how a count outside it is told.
struct CurveCount {
    int min;  // 0, or 1 where an empty curve is refused
    int max;  // the capacity of the curve
    CountWording wording;
    const char* name;  // the count's name in the Range wording
};

// The curve file: the point count (its own read statement, checked before
// anything else is read), then x(1), y(1), ..., x(n), y(n) in one statement.
// Returns n. The values are taken as read.
int read_curve(ListReader& in, const CurveCount& count, double* x, double* y);
int read_curve(ListReader& in, const CurveCount& count, float* x, float* y);

// The unit in which a program's user gives the abscissae and the window
// bounds, for messages; x and the bounds are always held as the program
// works on them.
enum class AbscissaUnit {
    LnOfS,   // s read, x = ln s; bounds given as ln s (polfit2)
    Log10,   // log10 s read, x = ln s through C10; bounds given as log10 s (polfitn, polfitn0)
    AsRead,  // x and the bounds as read (polfit2e)
};

// The names a window message uses.
struct WindowNames {
    const char* curve;     // "cpl.dat"
    const char* settings;  // "input.id2"
    const char* xmin;      // "XMIN"
    const char* xmax;      // "XMAX"
    AbscissaUnit unit;
};

// The fit window over the points 1..npts: i1 after the last point below
// xmin, i2 the last point at or below xmax (npts when there is none). For
// increasing abscissae these are the points with xmin <= x <= xmax.
void choose_window(int npts, const double* x, double xmin, double xmax, int& i1, int& i2);

// Rejects (InputError) a window i1..i2 of choose_window that holds a point
// below xmin or above xmax, as a descending curve or an xmax below every
// point gives. The message names the curve, the first such point with its
// abscissa, the bounds in the user's unit and the likely cause. An empty
// window passes (it is rejected by each program with its own message).
void check_window_bounds(const WindowNames& names, const double* x, double xmin, double xmax, int i1, int i2, int npts);

// The window listing: i, x(i), y(i), two points a record.
void print_window(Output& out, int i1, int i2, const double* x, const double* y);

// The start value of a model's constant: the weighted mean over the window
// i1..i2 of what the other terms leave of the curve,
// (sum of (y(i) - rest(x(i)))/sig(i)^2) / (sum of 1/sig(i)^2).
double weighted_mean_constant(int i1, int i2, const double* x, const double* y, const double* sig,
                              const std::function<double(double)>& rest);

// "header.id": the point count, the parameter count and the window bounds.
void write_header(Style style, int npts, int nump, double xmin, double xmax);

}  // namespace pf
