/*
 * Writes a fit's results through four Output objects, all opened before the first write, so a file
 * that cannot be created stops the run before any is replaced. Each file is replaced separately,
 * at its own close.
 */
#include "result_files.h"

#include "records.h"
#include "single.h"

namespace pf {

namespace {

std::vector<double> in_single_precision(std::span<const double> v) {
    std::vector<double> r;
    r.reserve(v.size());
    for (double x : v) r.push_back(to_single(x));
    return r;
}

}  // namespace

void write_result_files(Style style, std::string_view suffix, const Results& r) {
    const std::vector<double> fpar = in_single_precision(r.fpar);
    const std::vector<double> residuals = in_single_precision(r.residuals);
    const std::string ext(suffix);

    Output fp = Output::open("fpar" + ext, style);
    Output cv = Output::open("covar" + ext, style);
    Output rs = Output::open("residu" + ext, style);
    Output ru = Output::open("resu" + ext, style);

    fp.format(fpar_format(), fpar);
    const int n = r.covariance_rows;
    // Without this call the close would leave an unwritten file with its earlier content.
    if (n == 0) cv.empty();
    for (int j = 0; j < n; ++j) {
        // With n = 3, row 2 starts at element 6.
        cv.list({}, std::span<const double>(r.covariance + j * n, static_cast<std::size_t>(n)));
    }
    rs.format(residu_format(), residuals);
    for (const Labelled& l : r.labelled) ru.list(l.values, l.label);

    fp.close();
    cv.close();
    rs.close();
    ru.close();
}

}  // namespace pf
