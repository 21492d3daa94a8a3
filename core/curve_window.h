// The fit window of a curve and the records that describe it, shared by the
// programs that fit a curve (polfit2, polfitn, polfitn0, polfit2e).
#pragma once

#include "output.h"

namespace pf {

// The fit window over the points 1..npts: i1 after the last point below
// xmin, i2 the last point at or below xmax (npts when there is none). For
// increasing abscissae these are the points with xmin <= x <= xmax.
void choose_window(int npts, const double* x, double xmin, double xmax, int& i1, int& i2);

// The window listing under "(2(I4,2E13.5))": i, x(i), y(i), two points a record.
void print_window(Output& out, int i1, int i2, const double* x, const double* y);

// "header.id": the point count, the parameter count and the window bounds
// under "(I5,I5,10(1X,F10.5))".
void write_header(Style style, int npts, int nump, double xmin, double xmax);

}  // namespace pf
