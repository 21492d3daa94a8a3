// The four result files of a fitting program, written once for all of them:
// the fit vector ("fpar"), its covariance ("covar"), the residuals ("residu")
// and the labelled results ("resu"), each name followed by the program's
// suffix (".id2", ".idn", ".id1").
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output.h"

namespace pf {

// One write of the results file: the values, then the label.
struct Labelled {
    Labelled(std::span<const double> v, std::string_view l) : values(v), label(l) {}
    Labelled(const double& v, std::string_view l) : values(&v, 1), label(l) {}
    std::span<const double> values;
    std::string_view label;
};

// Everything the result files are written from.
struct Results {
    std::span<const double> fpar;        // the fit vector, written rounded to single precision
    int covariance_rows = 0;             // 0: no covariance belongs to the fit vector
    const double* covariance = nullptr;  // covariance_rows x covariance_rows, row after row
    std::span<const double> residuals;   // written rounded to single precision
    std::vector<Labelled> labelled;      // the writes of the results file, in order
};

// Opens the four files in the order fpar, covar, residu, resu, writes them in
// that order and closes them in that order. "fpar" is one formatted write of
// the fit vector, "covar" one list write per covariance row, "residu" one
// formatted write of the residuals, "resu" one labelled write per entry
// (the label never alone on a record: ListWriter::labelled).
// Without a covariance "covar" is emptied, so that the matrix of an earlier
// run does not pass for this run's.
void write_result_files(Style style, std::string_view suffix, const Results& r);

}  // namespace pf
