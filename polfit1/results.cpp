#include "results.h"

#include <span>
#include <string>
#include <vector>

#include "eigen.h"
#include "errors.h"
#include "records.h"
#include "result_files.h"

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
    pf::Results res;
    // Every parameter in use, and one main-equation residual per point.
    res.fpar = std::span<const double>(st.FPAR.data(), static_cast<std::size_t>(st.NP));
    res.covariance_rows = st.have_covariance ? st.NP : 0;
    res.covariance = st.A.data();
    res.residuals = std::span<const double>(st.V.data() + 1, static_cast<std::size_t>(st.NDATA));
    res.labelled = {{std::span<const double>(&st.FPAR[0], 1), " TA"}, {std::span<const double>(&st.FPAR[1], 1), " TB"}};
    pf::write_result_files(pf::kShortestStyle, ".id1", res);
}

}  // namespace polfit1
