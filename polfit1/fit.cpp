#include "fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>

#include "records.h"
#include "ollsq.h"

namespace polfit1 {
namespace {

std::span<const double> first(const std::vector<double>& v, int n) {
    return std::span<const double>(v.data(), static_cast<std::size_t>(n));
}

// B(1..NEQ), the residuals of every equation at the current FPAR, and A, their
// derivatives with respect to FPAR. Returns CHI2INIT, which leaves out the
// prior equation.
double build_equations(State& st) {
    st.NP = 2 * st.NDATA + st.N;
    std::fill_n(st.B.begin(), st.NEQ, 0.0);
    std::fill_n(st.A.begin(), static_cast<std::size_t>(st.NEQ) * static_cast<std::size_t>(st.NP), 0.0);

    st.B[0] = st.TC() / st.SIGTC;
    const double CHI2INIT = point_residuals(st, st.B);

    const int N = st.N, NDATA = st.NDATA;
    st.A[st.at(1, 3)] = 1.0 / st.SIGTC;
    for (int i = 1; i <= NDATA; ++i) {
        const double sigz = st.SIGZ[i - 1];
        st.A[st.at(1 + i, 1)] = -st.X(i) / sigz;
        st.A[st.at(1 + i, 2)] = -st.Y(i) / sigz;
        st.A[st.at(1 + i, 3)] = -1.0 / sigz;
        st.A[st.at(1 + i, N + i)] = -st.TA() / sigz;
        st.A[st.at(1 + i, N + NDATA + i)] = -st.TB() / sigz;
        st.A[st.at(1 + NDATA + i, N + i)] = 1.0 / st.SIGX[i - 1];
        st.A[st.at(1 + 2 * NDATA + i, N + NDATA + i)] = 1.0 / st.SIGY[i - 1];
    }
    return CHI2INIT;
}

void save_equations(State& st) {
    std::copy_n(st.B.begin(), st.NEQ, st.BSAVE.begin());
    std::copy_n(st.A.begin(), static_cast<std::size_t>(st.NEQ) * static_cast<std::size_t>(st.NP),
                st.ASAVE.begin());
}

// Unit column scales, printed, then applied as their square roots.
void scale_columns(State& st, pf::Output& out) {
    std::fill_n(st.DIAGN.begin(), st.NP, 1.0);
    out.list({pf::Item("DIAGN")});
    out.list({}, first(st.DIAGN, st.NP));
    for (int k = 1; k <= st.NP; ++k) st.DIAGN[k - 1] = std::sqrt(st.DIAGN[k - 1]);
    for (int j = 1; j <= st.NEQ; ++j) {
        for (int k = 1; k <= st.NP; ++k) st.A[st.at(j, k)] = st.A[st.at(j, k)] / st.DIAGN[k - 1];
    }
}

void print_matrix(const State& st, pf::Output& out) {
    out.list({pf::Item(" MATRICE A")});
    for (int j = 1; j <= st.NEQ; ++j) {
        out.list({pf::Item(j)}, std::span<const double>(&st.A[st.at(j, 1)], static_cast<std::size_t>(st.NP)));
    }
}

void print_rhs(const State& st, pf::Output& out) { out.list({pf::Item("B ")}, first(st.B, st.NEQ)); }

int solve(State& st, pf::Output& out) {
    int IER = 0;
    pf::ollsq(st.A.data(), st.B.data(), st.XSOL.data(), st.NEQ, st.NP, 1, 1, st.ipiv.data(), st.aux.data(),
              IER);
    out.list({pf::Item("IER"), pf::Item(IER)});
    return IER;
}

// A failed solve: no step; the residuals are those of the unchanged
// parameters, and no covariance is known for them.
void keep_parameters(State& st, int iter, int IER) {
    std::fprintf(stderr, "polfit1: warning: iteration %d: the least-squares solve returned IER = %d; no step taken\n",
                 iter, IER);
    std::fflush(stderr);
    std::copy_n(st.BSAVE.begin(), st.NEQ, st.V.begin());
    st.have_covariance = false;
}

// V of the linearised problem; returns CHI2L, over all NEQ equations.
double linearised_residuals(State& st) {
    double CHI2L = 0.0;
    for (int j = 1; j <= st.NEQ; ++j) {
        double v = st.BSAVE[j - 1];
        for (int k = 1; k <= st.NP; ++k) v = v - st.ASAVE[st.at(j, k)] * st.XSOL[k - 1] / st.DIAGN[k - 1];
        st.V[j - 1] = v;
    }
    for (int j = 1; j <= st.NEQ; ++j) CHI2L = CHI2L + st.V[j - 1] * st.V[j - 1];
    return CHI2L;
}

// DFPAR from the solution, shortened by one common factor so that no X(i)
// falls below 0 (the most constrained one lands on 0), then added to FPAR.
void take_confined_step(State& st) {
    for (int k = 1; k <= st.NP; ++k) st.DFPAR[k - 1] = -st.XSOL[k - 1] / st.DIAGN[k - 1];
    double ratio = 1.0;
    for (int i = 1; i <= st.NDATA; ++i) {
        const double dx = st.DFPAR[st.N + i - 1];
        if (st.X(i) + dx < 0.0) ratio = std::min(-st.X(i) / dx, ratio);
    }
    for (int k = 1; k <= st.NP; ++k) {
        st.DFPAR[k - 1] = st.DFPAR[k - 1] * ratio;
        st.FPAR[k - 1] = st.FPAR[k - 1] + st.DFPAR[k - 1];
    }
}

// The point equations at the new FPAR into V (V(1) keeps its linearised
// value); returns CHI2.
double evaluate_step(State& st) { return point_residuals(st, st.V); }

void print_evaluation(const State& st, double CHI2, double CHI2INIT, double CHI2L, pf::Output& out) {
    out.list({pf::Item("DFPAR")});
    out.format(pf::row_format(), first(st.DFPAR, st.NP));
    out.list({pf::Item("FPAR ")});
    out.format(pf::row_format(), first(st.FPAR, st.NP));
    out.list({pf::Item("CHI2, CHI2INIT, CHI2L ")});
    out.format(pf::row_format(), {pf::Value(CHI2), pf::Value(CHI2INIT), pf::Value(CHI2L)});
    out.list({pf::Item("V")});
    out.format(pf::row_format(), first(st.V, st.NEQ));
}

// Takes two thirds of the step back.
void cut_step(State& st, pf::Output& out) {
    for (int k = 1; k <= st.NP; ++k) {
        st.FPAR[k - 1] = st.FPAR[k - 1] + (2.0 * st.DFPAR[k - 1]) / (-3.0);
        st.DFPAR[k - 1] = st.DFPAR[k - 1] / 3.0;
    }
    out.list({pf::Item("CUTSTEP")});
}

// The covariance of the scaled problem mapped back to FPAR, and printed.
void covariance(State& st, pf::Output& out) {
    for (int k = 1; k <= st.NP; ++k) {
        for (int m = 1; m <= st.NP; ++m) st.C(k, m) = st.C(k, m) / (st.DIAGN[k - 1] * st.DIAGN[m - 1]);
    }
    st.have_covariance = true;
    out.list({pf::Item("COVARIANCE")});
    for (int k = 1; k <= st.NP; ++k) {
        out.format(pf::row_format(), std::span<const double>(&st.A[st.at(k, 1)], static_cast<std::size_t>(st.NP)));
    }
}

// One Gauss-Newton iteration; chi2prev is the chi-square the step is tested
// against, and receives the accepted one.
void iterate(State& st, int iter, double& chi2prev, pf::Output& out) {
    const double CHI2INIT = build_equations(st);
    save_equations(st);
    scale_columns(st, out);
    print_matrix(st, out);
    print_rhs(st, out);
    const int IER = solve(st, out);
    if (IER != 0) {
        keep_parameters(st, iter, IER);
        chi2prev = CHI2INIT;  // the chi-square of the parameters that stand
        return;
    }
    const double CHI2L = linearised_residuals(st);
    take_confined_step(st);

    // The first iteration's step always stands; later ones are cut back by
    // thirds, at most five times, while the chi-square exceeds the last one accepted.
    int ncutstep = 0;
    double CHI2 = evaluate_step(st);
    print_evaluation(st, CHI2, CHI2INIT, CHI2L, out);
    while (CHI2 > chi2prev && ncutstep <= 4 && iter > 1) {
        ++ncutstep;
        cut_step(st, out);
        CHI2 = evaluate_step(st);
        print_evaluation(st, CHI2, CHI2INIT, CHI2L, out);
    }
    chi2prev = CHI2;
    covariance(st, out);
}

}  // namespace

double point_residuals(const State& st, std::vector<double>& r) {
    const int NDATA = st.NDATA;
    double chi2 = 0.0;
    for (int i = 1; i <= NDATA; ++i) {
        double& main_eq = r[static_cast<std::size_t>(i)];
        double& x_eq = r[static_cast<std::size_t>(NDATA + i)];
        double& y_eq = r[static_cast<std::size_t>(2 * NDATA + i)];
        main_eq = (st.ZOBS[i - 1] - st.TA() * st.X(i) - st.TB() * st.Y(i) - st.TC()) / st.SIGZ[i - 1];
        chi2 = chi2 + main_eq * main_eq;
        x_eq = (st.X(i) - st.XOBS[i - 1]) / st.SIGX[i - 1];
        chi2 = chi2 + x_eq * x_eq;
        y_eq = (st.Y(i) - st.YOBS[i - 1]) / st.SIGY[i - 1];
        chi2 = chi2 + y_eq * y_eq;
    }
    return chi2;
}

void fit(State& st, pf::Output& out) {
    double chi2prev = 0.0;
    for (int iter = 1; iter <= st.NITER; ++iter) iterate(st, iter, chi2prev, out);
    if (st.NITER <= 0) {
        st.V[0] = st.TC() / st.SIGTC;
        point_residuals(st, st.V);
    }
}

}  // namespace polfit1
