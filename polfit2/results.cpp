// Result files of polfit2: "fpar.id2", "covar.id2", "residu.id2", "resu.id2".
#include <span>

#include <nlohmann/json.hpp>

#include "polfit2.h"
#include "result_files.h"
#include "single.h"
#include "summary.h"

namespace polfit2 {

void write_results(Run& r) {
    const int N = r.set.Nump;
    for (int j = 0; j < N; ++j) r.FPAR[j] = pf::to_single(r.FPAR[j]);
    for (int i = r.i1; i <= r.i2; ++i) r.V[i - 1] = pf::to_single(r.V[i - 1]);

    pf::Results res;
    res.fpar = std::span<const double>(r.FPAR, static_cast<std::size_t>(N));
    res.covariance_rows = r.run.left_covariance() ? N : 0;
    res.covariance = r.a;
    res.residuals = std::span<const double>(r.V + (r.i1 - 1), static_cast<std::size_t>(r.M));
    res.labelled = {{r.FPAR[kTRHO], "    rho"},
                    {r.FPAR[kTXI], "    xi"},
                    {r.FPAR[kTA], "    amplitude bosse"},
                    {r.FPAR[kTB], "    amplitude sigmoide"}};
    pf::write_result_files(kStyle, ".id2", res);
}

}  // namespace polfit2

namespace polfit2 {

void write_summary(const Run& r) {
    static const char* const kNames[kModelParams] = {"TA", "TB", "TC", "TRHO", "TXI"};
    // A held value is as it started; a fitted one as the fit left it.
    const auto value = [&r](int j) { return j < r.set.Nump ? r.run.fpar[j] : r.FPAR[j]; };
    const double trho = value(kTRHO), txi = value(kTXI);
    pf::SummaryInput in{.program = "polfit2",
                        .covariance_file = "covar.id2",
                        .names = {kNames, kNames + r.set.Nump},
                        .points = r.M,
                        .window = {r.i1, r.i2},
                        .run = &r.run,
                        .extra = [trho, txi](nlohmann::ordered_json& j) {
                            j["pairs"] = nlohmann::ordered_json::array({{{"TRHO", trho}, {"TXI", txi}}});
                        }};
    pf::write_summary(in);
}

}  // namespace polfit2
