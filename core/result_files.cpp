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

std::vector<std::string> labelled_records(ListStyle style, std::span<const double> values, std::string_view label) {
    std::vector<Item> items(values.begin(), values.end());
    const std::size_t plain = list_layout(style, items).size();
    items.emplace_back(label);
    std::vector<std::string> recs = list_layout(style, items);
    if (recs.size() == plain || values.size() < 2) return recs;

    // The label was pushed onto a record of its own: end the values one item
    // earlier and give the last value and the label a record together.
    std::vector<Item> head(values.begin(), values.end() - 1);
    recs = list_layout(style, head);
    const Item tail[] = {Item(values.back()), Item(label)};
    for (std::string& r : list_layout(style, tail)) recs.push_back(std::move(r));
    return recs;
}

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
    if (n == 0) cv.empty();
    for (int j = 0; j < n; ++j) {
        cv.list({}, std::span<const double>(r.covariance + j * n, static_cast<std::size_t>(n)));
    }
    rs.format(residu_format(), residuals);
    for (const Labelled& l : r.labelled) {
        for (const std::string& rec : labelled_records(style.list, l.values, l.label)) ru.record(rec);
    }

    fp.close();
    cv.close();
    rs.close();
    ru.close();
}

}  // namespace pf
