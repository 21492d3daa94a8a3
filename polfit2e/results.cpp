// Result files of polfit2e: "fpar.id2", "covar.id2", "residu.id2", "resu.id2".
#include <array>
#include <span>
#include <vector>

#include "records.h"
#include "output.h"
#include "polfit2e.h"
#include "single.h"

namespace polfit2e {

void write_result_files(const Run& run) {
    const int n = run.set.n;
    const Curve& c = run.curve;
    const FitWork& w = run.fit;

    std::vector<double> fpar32(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) fpar32[j] = pf::to_single(run.fpar[j]);
    std::vector<double> v32;
    for (int i = c.ni; i <= c.nf; ++i) v32.push_back(pf::to_single(w.v[i - 1]));

    auto fpar_file = pf::Output::open("fpar.id2", pf::kShortestStyle);
    auto covar = pf::Output::open("covar.id2", pf::kShortestStyle);
    auto residu = pf::Output::open("residu.id2", pf::kShortestStyle);
    auto resu = pf::Output::open("resu.id2", pf::kShortestStyle);

    fpar_file.format(pf::fpar_format(), fpar32);
    // No row when no iteration formed a covariance or the last solve failed:
    // the file is emptied, so that an earlier run's does not pass for this run's.
    if (!w.covariance_valid) covar.empty();
    if (w.covariance_valid) {
        for (int j1 = 1; j1 <= n; ++j1) {
            covar.list({}, std::span<const double>(&w.a[static_cast<std::size_t>((j1 - 1) * n)],
                                                   static_cast<std::size_t>(n)));
        }
    }
    residu.format(pf::residu_format(), v32);
    resu.list({pf::Item(run.fpar[kTLAMBDA]), pf::Item("    lambda")});
    resu.list({pf::Item(run.fpar[kTMU]), pf::Item("    mu")});
    resu.list({pf::Item(run.fpar[kTA]), pf::Item("    amplitude 1ere exp")});
    resu.list({pf::Item(run.fpar[kTB]), pf::Item("    amplitude 2eme exp")});

    fpar_file.close();
    covar.close();
    residu.close();
    resu.close();
}

}  // namespace polfit2e
