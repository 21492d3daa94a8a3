// The end of a polfit1 run: the eigen-analysis of the slopes' covariance on
// standard output and the result files.
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "polfit1.h"
#include "records.h"
#include "result_files.h"
#include "summary.h"

namespace polfit1 {

// Worked case: c11 = c22 = 2 and c12 = 1 give s = 4, d = 3, D = 2, so the eigenvalues are 3 and
// 6/6 = 1, with vp1 = (-1, -1) and vp2 = (1, -1).
SlopeEigen slope_eigen(double c11, double c12, double c22) {
    SlopeEigen e;
    e.c11 = c11;
    e.c12 = c12;
    e.c22 = c22;
    e.s = c11 + c22;
    e.d = c11 * c22 - c12 * c12;
    const double diff = c11 - c22;
    e.D = std::sqrt(diff * diff + 4.0 * (c12 * c12));
    e.lambda1 = (e.s + e.D) / 2.0;
    // The second component equals c11 - lambda1, which makes the first row of (C - lambda1)*vp1
    // cancel.
    e.vp1 = {-c12, ((c22 - c11) + e.D) / (-2.0)};
    e.lambda2 = (2.0 * e.d) / (e.s + e.D);
    // A quarter turn of vp1: the eigenvectors of a symmetric matrix are perpendicular, so no
    // second solution is needed.
    e.vp2 = {-e.vp1[1], -c12};
    e.Cvp1 = {c11 * e.vp1[0] + c12 * e.vp1[1], c12 * e.vp1[0] + c22 * e.vp1[1]};
    e.Cvp2 = {c11 * e.vp2[0] + c12 * e.vp2[1], c12 * e.vp2[0] + c22 * e.vp2[1]};
    return e;
}

void print_slope_analysis(const State& st, pf::Output& out) {
    // Without a successful last solve the head of A does not hold a covariance, and reading it
    // would print unrelated numbers.
    if (!st.run.left_covariance()) return;
    const SlopeEigen e = slope_eigen(st.A[st.at(1, 1)], st.A[st.at(1, 2)], st.A[st.at(2, 2)]);
    const pf::Format& row = pf::row_format();
    out.list({pf::Item(" Covariance")});
    out.format(row, {pf::Value(e.c11), pf::Value(e.c12)});
    out.format(row, {pf::Value(e.c12), pf::Value(e.c22)});
    out.list({pf::Item(" Eigenvalues")});
    out.format(row, {pf::Value(e.lambda1), pf::Value(e.lambda2)});
    out.list({pf::Item(" Eigenvectors")});
    // The eigenvectors stand as columns, vp1 left and vp2 right, so each record takes one
    // component of both.
    out.format(row, {pf::Value(e.vp1[0]), pf::Value(e.vp2[0])});
    out.format(row, {pf::Value(e.vp1[1]), pf::Value(e.vp2[1])});
    out.list({pf::Item(" Verif: C Vp1, vp1*Vp1, C Vp2, vp2*Vp2")});
    // Values come in pairs, C*vp beside lambda*vp, which should agree up to rounding.
    out.format(row, {pf::Value(e.Cvp1[0]), pf::Value(e.vp1[0] * e.lambda1), pf::Value(e.Cvp2[0]),
                     pf::Value(e.vp2[0] * e.lambda2)});
    out.format(row, {pf::Value(e.Cvp1[1]), pf::Value(e.vp1[1] * e.lambda1), pf::Value(e.Cvp2[1]),
                     pf::Value(e.vp2[1] * e.lambda2)});
}

void write_result_files(const State& st) {
    pf::Results res;
    // Every parameter in use, and one main-equation residual per point.
    res.fpar = std::span<const double>(st.FPAR.data(), static_cast<std::size_t>(st.NP));
    // Zero rows tell the writer that A holds no covariance, even though the pointer below is still
    // set.
    res.covariance_rows = st.run.left_covariance() ? st.NP : 0;
    res.covariance = st.A.data();
    // V starts with the residual of the prior on TC, so the main equations begin one place further
    // on.
    res.residuals = std::span<const double>(st.V.data() + 1, static_cast<std::size_t>(st.NDATA));
    res.labelled = {{st.FPAR[kTA], " TA"}, {st.FPAR[kTB], " TB"}};
    pf::write_result_files(kStyle, ".id1", res);
}

void write_summary(const State& st) {
    // The names must follow the slot order of FPAR. Two points give TA, TB, TC, X(1), X(2), Y(1),
    // Y(2), which is NP = 7 names.
    std::vector<std::string> names = {"TA", "TB", "TC"};
    for (int i = 1; i <= st.NDATA; ++i) names.push_back("X(" + std::to_string(i) + ")");
    for (int i = 1; i <= st.NDATA; ++i) names.push_back("Y(" + std::to_string(i) + ")");
    pf::SummaryInput in{.program = "polfit1",
                        .covariance_file = "covar.id1",
                        .names = std::move(names),
                        .points = st.NEQ,
                        .points_word = "equations",
                        .run = &st.run,
                        .extra = {}};
    pf::write_summary(in);
}

}  // namespace polfit1
