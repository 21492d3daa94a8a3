// The record formats of the suite's files and traces, each named once. The
// format texts stand in records.cpp only; every writer takes them from here.
#pragma once

#include <cstddef>
#include <span>

#include "format.h"

namespace pf {

// The first n values of an array, for a write statement over them.
inline std::span<const double> first(const double* v, int n) { return {v, static_cast<std::size_t>(n)}; }

// Ten values a record: the trace vectors (B, V, DFPAR, FPAR, the chi-squares,
// the covariance rows) and the initial parameters.
const Format& row_format();

// A row of the design matrix in the trace: the row number and up to ten
// values on the first record, ten values after five blanks on each further one.
const Format& matrix_row_format();

// The fit vector file: one value a record, the first after "$" in column 6,
// every further one after "$,".
const Format& fpar_format();

// The residuals file: five values a record.
const Format& residu_format();

// The fit-window listing: index, abscissa and ordinate of two points a record.
const Format& window_format();

// "header.id" of the curve programs: the point count, the parameter count
// and the window bounds.
const Format& curve_header_format();

// "header.id" of polfit1: the point count and the parameter count.
const Format& point_header_format();

// polfit1's point table: index and the three observed quantities, a point a record.
const Format& point_table_format();

}  // namespace pf
