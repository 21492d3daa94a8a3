// Result files of polfit2e: "fpar.id2", "covar.id2", "residu.id2", "resu.id2".
#include <span>

#include "polfit2e.h"
#include "result_files.h"
#include "summary.h"

namespace polfit2e {

void write_result_files(const Run& run) {
    const Curve& c = run.curve;
    const FitWork& w = run.fit;
    pf::Results res;
    // The fitted values are the first n slots of fpar, while the labelled list below gives all
    // four parameters even when n is smaller. With N = 3, TMU stays out of this span but still
    // gets its labelled value.
    res.fpar = std::span<const double>(run.fpar.data(), static_cast<std::size_t>(run.set.n));
    // Zero rows when the last iteration left no covariance, because the array a would then not
    // hold one.
    res.covariance_rows = w.run.left_covariance() ? run.set.n : 0;
    res.covariance = w.a.data();
    // v is indexed by point number, so with ni = 3 and m = 8 the span covers v[2] to v[9].
    res.residuals = std::span<const double>(&w.v[c.ni - 1], static_cast<std::size_t>(c.m));
    // Rates come before amplitudes, unlike the slots of fpar: it is the order in which iappr = 2
    // takes them back from "resu.id2".
    res.labelled = {{run.fpar[kTLAMBDA], "    lambda"},
                    {run.fpar[kTMU], "    mu"},
                    {run.fpar[kTA], "    amplitude 1ere exp"},
                    {run.fpar[kTB], "    amplitude 2eme exp"}};
    pf::write_result_files(kStyle, ".id2", res);
}

void write_summary(const Run& run) {
    static const char* const kNames[kModelPar] = {"TA", "TB", "TLAMBDA", "TMU"};
    // The names must stay in slot order, since the first n of them label the first n values of
    // fpar.
    pf::SummaryInput in{.program = "polfit2e",
                        .covariance_file = "covar.id2",
                        .names = {kNames, kNames + run.set.n},
                        .points = run.curve.m,
                        .window = {run.curve.ni, run.curve.nf},
                        .run = &run.fit.run,
                        .extra = {}};
    pf::write_summary(in);
}

}  // namespace polfit2e
