// The fit window of a curve and the records that describe it, shared by the
// programs that fit a curve (polfit2, polfitn, polfitn0, polfit2e).
#pragma once

#include "output.h"

namespace pf {

// The unit in which a program's user gives the abscissae and the window
// bounds, for messages; x and the bounds are always held as the program
// works on them.
enum class AbscissaUnit {
    LnOfS,  // s read, x = ln s; bounds given as ln s (polfit2)
    Log10,  // log10 s read, x = ln s through C10; bounds given as log10 s (polfitn, polfitn0)
    AsRead, // x and the bounds as read (polfit2e)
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
void check_window_bounds(const WindowNames& names, const double* x, double xmin, double xmax, int i1, int i2,
                         int npts);

// The window listing: i, x(i), y(i), two points a record.
void print_window(Output& out, int i1, int i2, const double* x, const double* y);

// "header.id": the point count, the parameter count and the window bounds.
void write_header(Style style, int npts, int nump, double xmin, double xmax);

}  // namespace pf
