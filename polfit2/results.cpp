// Result files of polfit2: "fpar.id2", "covar.id2", "residu.id2", "resu.id2".
#include <span>

#include "polfit2.h"
#include "result_files.h"
#include "single.h"

namespace polfit2 {

void write_results(Run& r) {
    const int N = r.set.Nump;
    for (int j = 0; j < N; ++j) r.FPAR[j] = pf::to_single(r.FPAR[j]);
    for (int i = r.i1; i <= r.i2; ++i) r.V[i - 1] = pf::to_single(r.V[i - 1]);

    pf::Results res;
    res.fpar = std::span<const double>(r.FPAR, static_cast<std::size_t>(N));
    res.covariance_rows = r.covariance_known ? N : 0;
    res.covariance = r.a;
    res.residuals = std::span<const double>(r.V + (r.i1 - 1), static_cast<std::size_t>(r.M));
    res.labelled = {{r.FPAR[kTRHO], "    rho"},
                    {r.FPAR[kTXI], "    xi"},
                    {r.FPAR[kTA], "    amplitude bosse"},
                    {r.FPAR[kTB], "    amplitude sigmoide"}};
    pf::write_result_files(kStyle, ".id2", res);
}

}  // namespace polfit2
