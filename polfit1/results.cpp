#include "results.h"

#include <span>
#include <string>
#include <vector>

#include "eigen.h"
#include "errors.h"
#include "records.h"
#include "single.h"

namespace polfit1 {
namespace {

}  // namespace

void print_slope_analysis(const State& st, pf::Output& out) {
    if (!st.have_covariance) return;
    const SlopeEigen e = slope_eigen(st.C(1, 1), st.C(1, 2), st.C(2, 2));
    const pf::Format& row = pf::row_format();
    out.list({pf::Item(" Covariance")});
    out.format(row, {pf::Value(e.c11), pf::Value(e.c12)});
    out.format(row, {pf::Value(e.c12), pf::Value(e.c22)});
    out.list({pf::Item(" Eigenvalues")});
    out.format(row, {pf::Value(e.lambda1), pf::Value(e.lambda2)});
    out.list({pf::Item(" Eigenvectors")});
    out.format(row, {pf::Value(e.vp1[0]), pf::Value(e.vp2[0])});
    out.format(row, {pf::Value(e.vp1[1]), pf::Value(e.vp2[1])});
    out.list({pf::Item(" Verif: C Vp1, vp1*Vp1, C Vp2, vp2*Vp2")});
    out.format(row, {pf::Value(e.Cvp1[0]), pf::Value(e.vp1[0] * e.lambda1), pf::Value(e.Cvp2[0]),
                     pf::Value(e.vp2[0] * e.lambda2)});
    out.format(row, {pf::Value(e.Cvp1[1]), pf::Value(e.vp1[1] * e.lambda1), pf::Value(e.Cvp2[1]),
                     pf::Value(e.vp2[1] * e.lambda2)});
}

void write_result_files(const State& st) {
    // Single-precision copies: every parameter in use, and one main-equation
    // residual per point.
    std::vector<float> FPAR4(kMaxParams, 0.0f);
    std::vector<float> RES4(kMaxPoints, 0.0f);
    for (int k = 1; k <= st.NP; ++k) FPAR4[k - 1] = pf::to_single(st.FPAR[k - 1]);
    for (int i = 1; i <= st.NDATA; ++i) RES4[i - 1] = pf::to_single(st.V[i]);

    pf::Output fpar = pf::Output::open(kFparFile, pf::kShortestStyle);
    pf::Output covar = pf::Output::open(kCovarFile, pf::kShortestStyle);
    pf::Output residu = pf::Output::open(kResiduFile, pf::kShortestStyle);
    pf::Output resu = pf::Output::open(kResuFile, pf::kShortestStyle);

    const std::vector<double> fpar_values(FPAR4.begin(), FPAR4.begin() + st.NP);
    fpar.format(pf::fpar_format(), fpar_values);
    if (!st.have_covariance) {
        covar.empty();  // an earlier run's rows must not pass for this run's
    } else {
        for (int k = 1; k <= st.NP; ++k) {
            covar.list({}, std::span<const double>(&st.A[st.at(k, 1)], static_cast<std::size_t>(st.NP)));
        }
    }
    const std::vector<double> residu_values(RES4.begin(), RES4.begin() + st.NDATA);
    residu.format(pf::residu_format(), residu_values);
    resu.list({pf::Item(st.TA()), pf::Item(" TA")});
    resu.list({pf::Item(st.TB()), pf::Item(" TB")});

    fpar.close();
    covar.close();
    residu.close();
    resu.close();
}

}  // namespace polfit1
