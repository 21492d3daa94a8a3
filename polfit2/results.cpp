// The result files of polfit2, "fpar.id2", "covar.id2", "residu.id2" and
// "resu.id2", and its summary "polfit2.json".
#include <span>

#include <nlohmann/json.hpp>

#include "polfit2.h"
#include "result_files.h"
#include "single.h"
#include "summary.h"

namespace polfit2 {

void write_results(const Run& r) {
    const int N = r.set.Nump;
    // "resu.id2" holds the fitted values in single precision, as "fpar.id2" does.
    const auto written = [&r, N](int j) { return j < N ? pf::to_single(r.FPAR[j]) : r.FPAR[j]; };
    // Only fitted slots are rounded; with Nump = 3, TA and TB are, while the held TRHO and TXI
    // keep double precision.
    const double trho = written(kTRHO), txi = written(kTXI), ta = written(kTA), tb = written(kTB);

    pf::Results res;
    res.fpar = std::span<const double>(r.FPAR, static_cast<std::size_t>(N));
    // Zero rows keep a matrix that does not belong to the final parameters out of the results.
    res.covariance_rows = r.run.left_covariance() ? N : 0;
    res.covariance = r.a;
    // V is indexed by point number, so a window from 4 to 9 starts at V[3] and takes M = 6 values.
    res.residuals = std::span<const double>(r.V + (r.i1 - 1), static_cast<std::size_t>(r.M));
    // This order, TRHO, TXI, TA, TB, is the one read_first_approximation takes back with IFLAG =
    // 2, so both must change together.
    res.labelled = {{trho, "    rho"}, {txi, "    xi"}, {ta, "    amplitude bosse"}, {tb, "    amplitude sigmoide"}};
    pf::write_result_files(kStyle, ".id2", res);
}

void write_summary(const Run& r) {
    static const char* const kNames[kModelParams] = {"TA", "TB", "TC", "TRHO", "TXI"};
    const double trho = r.FPAR[kTRHO], txi = r.FPAR[kTXI];
    pf::SummaryInput in{.program = "polfit2",
                        .covariance_file = "covar.id2",
                        .names = {kNames, kNames + r.set.Nump},
                        .points = r.M,
                        .window = {r.i1, r.i2},
                        .run = &r.run,
                        .extra = [trho, txi](nlohmann::ordered_json& j) {
                            // The nested braces build an array holding one object with two keys.
                            j["pairs"] = nlohmann::ordered_json::array({{{"TRHO", trho}, {"TXI", txi}}});
                        }};
    pf::write_summary(in);
}

}  // namespace polfit2
