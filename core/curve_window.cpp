#include "curve_window.h"

#include <vector>

#include "format.h"

namespace pf {

void choose_window(int npts, const double* x, double xmin, double xmax, int& i1, int& i2) {
    i1 = 1;
    i2 = npts;
    for (int i = 1; i <= npts; ++i) {
        if (x[i - 1] < xmin) i1 = i + 1;
        if (x[i - 1] <= xmax) i2 = i;
    }
}

void print_window(Output& out, int i1, int i2, const double* x, const double* y) {
    static const Format kWindowRow("(2(I4,2E13.5))");
    std::vector<Value> values;
    for (int i = i1; i <= i2; ++i) {
        values.emplace_back(i);
        values.emplace_back(x[i - 1]);
        values.emplace_back(y[i - 1]);
    }
    out.format(kWindowRow, values);
}

void write_header(Style style, int npts, int nump, double xmin, double xmax) {
    static const Format kHeader("(I5,I5,10(1X,F10.5))");
    Output h = Output::open("header.id", style);
    h.format(kHeader, {Value(npts), Value(nump), Value(xmin), Value(xmax)});
    h.close();
}

}  // namespace pf
