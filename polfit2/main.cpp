// polfit2: fits one pair of complex poles plus a constant to the curve of
// "cpl.dat", after subtracting the modes listed in "modes.id".
//
// At log-abscissa t, with u = t - TRHO and D = (cosh(u) + TXI)*2, the model is
//     TA/D + TB*exp(-u)/D + TC
// (a bump and a sigmoid sharing the pole pair). FPAR = (TA, TB, TC, TRHO, TXI);
// the first Nump of them are fitted by NITER Gauss-Newton iterations, each
// step confined so that TRHO stays in [XMIN, XMAX] and TXI stays positive, and
// cut to a third (at most five times) while the chi-square is above its value
// at the start of the iteration. Every stage is traced on standard output.

#include <cmath>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "curve_window.h"
#include "errors.h"
#include "format.h"
#include "listread.h"
#include "modes.h"
#include "ollsq.h"
#include "output.h"
#include "program.h"
#include "single.h"
#include "zeroed.h"

namespace {

using pf::Format;
using pf::InputError;
using pf::Item;
using pf::ListReader;
using pf::Opening;
using pf::Output;
using pf::Value;

constexpr pf::Style kStyle = pf::kNineDigitStyle;

constexpr int kMaxPoints = 400;         // capacity of the curve
constexpr int kNumpLimit = 99;          // the limit announced by the settings check
constexpr int kModelParams = 5;         // TA, TB, TC, TRHO, TXI
constexpr int kMatrixCapacity = 40400;  // design matrix, then covariance
constexpr int kMaxCuts = 5;

// A step that would make TXI negative is shortened so that it removes this
// fraction of TXI: the single-precision 0.9, widened.
const double kXiShrink = static_cast<double>(0.9f);

const pf::ProgramInfo kInfo{
    "polfit2",
    "Fits one pair of complex poles plus a constant, TA/D + TB*exp(-u)/D + TC with\n"
    "u = ln(s) - TRHO and D = 2*(cosh(u) + TXI), to the curve of cpl.dat.\n"
    "Reads:  input.id2 (Nump, NITER, XMIN, XMAX, IFLAG), cpl.dat (npts, then s, y\n"
    "        pairs), modes.id (modes subtracted first), fstappr.id2 (IFLAG = 1:\n"
    "        TRHO, TXI) or resu.id2 (IFLAG = 2: TRHO, TXI, TA, TB).\n"
    "Writes: header.id, fpar.id2, covar.id2, residu.id2, resu.id2; the trace of\n"
    "        the fit on standard output.\n"
    "Units:  cpl.dat holds the abscissa s itself; XMIN, XMAX, TRHO and every rho\n"
    "        of modes.id are ln s, and so are the abscissae of the window listing,\n"
    "        XMIN and XMAX in header.id and TRHO (rho) in resu.id2.\n"};

// Formats of the trace and of the files.
const Format& row_format() {
    static const Format f("(10D13.5)");
    return f;
}
const Format& fpar_format() {
    static const Format f("(5x,'$',e13.6/,(5x,'$,',e13.6))");
    return f;
}
const Format& residu_format() {
    static const Format f("(5E13.5)");
    return f;
}

std::string num(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", x);
    return buf;
}

struct Settings {
    int Nump = 0;     // number of parameters fitted, from the front of FPAR
    int NITER = 0;    // number of iterations
    double XMIN = 0;  // fit window and bounds of TRHO (natural logarithms)
    double XMAX = 0;
    int IFLAG = 0;    // 0: computed start, 1: fstappr.id2, 2: resu.id2
};

// Everything one run works on. Arrays are 0-based: point i is at index i-1.
struct Run {
    Settings set;

    int npts = 0;
    double X[kMaxPoints] = {};    // log-abscissae
    double Y[kMaxPoints] = {};    // ordinates, modes subtracted
    double SIG[kMaxPoints] = {};  // standard errors
    int i1 = 1, i2 = 0, M = 0;    // fit window (1-based point numbers)

    double FPAR[kModelParams] = {};
    double& TA = FPAR[0];    // bump amplitude
    double& TB = FPAR[1];    // sigmoid amplitude
    double& TC = FPAR[2];    // constant
    double& TRHO = FPAR[3];  // pole position
    double& TXI = FPAR[4];   // damping
    double DFPAR[kModelParams] = {};

    double B[kMaxPoints] = {};      // weighted residuals, right-hand side of the solve
    double Bcopy[kMaxPoints] = {};  // B before the solve
    double V[kMaxPoints] = {};      // linear prediction, then residuals after the step

    pf::ZeroedArray<double, kMatrixCapacity> a;   // design matrix; covariance after the solve
    pf::ZeroedArray<double, kMatrixCapacity> aa;  // design matrix before scaling
    double diagn[kModelParams] = {};
    double solution[kModelParams] = {};
    int ipiv[kModelParams] = {};
    double aux[2 * kModelParams] = {};
    int ier = 0;

    // The covariance in a holds for the final parameters (the last solve succeeded).
    bool covariance_known = false;
};

// p = 1/D and q = exp(-u)/D at log-abscissa x, and their derivatives with
// respect to TRHO and TXI.
struct Terms {
    double p, q;
    double dp_drho, dp_dxi, dq_drho, dq_dxi;
};

Terms terms(double x, double TRHO, double TXI) {
    const double u = x - TRHO;
    const double D = (std::cosh(u) + TXI) * 2;
    const double e = std::exp(-u);
    Terms t;
    t.p = 1 / D;
    t.q = e / D;
    t.dp_drho = 2 * std::sinh(u) / D / D;
    t.dp_dxi = -(2 / D / D);
    t.dq_drho = (e * TXI + 1) * 2 / D / D;
    t.dq_dxi = -(2 * e / D / D);
    return t;
}

// Weighted residual of point index n (0-based) at the current parameters.
double residual(const Run& r, int n, const Terms& t) {
    return (r.Y[n] - r.TA * t.p - r.TB * t.q - r.TC) / r.SIG[n];
}

// ---- input stage ---------------------------------------------------------

struct Inputs {
    ListReader settings;
    ListReader curve;
    ListReader modes;
};

Inputs open_inputs() {
    // Braced initialisation opens them in this order.
    return Inputs{ListReader::open("input.id2", Opening::MayExist),
                  ListReader::open("cpl.dat", Opening::MustExist),
                  ListReader::open("modes.id", Opening::MayExist)};
}

Settings read_settings(ListReader& in, Output& out) {
    Settings s;
    in.values(s.Nump);
    if (s.Nump > kNumpLimit) {
        out.list({Item("N SHOULD BE AT MOST "), Item(kNumpLimit), Item("; N="), Item(s.Nump)});
        throw pf::RunStop{pf::above_limit(in.name(), "Nump", s.Nump, kNumpLimit)};
    }
    if (s.Nump < 1 || s.Nump > kModelParams) {
        throw InputError(in.name() + ": Nump = " + std::to_string(s.Nump) +
                         " is outside 1..5 (the parameters are TA, TB, TC, TRHO, TXI)");
    }
    in.values(s.NITER);
    in.values(s.XMIN);
    in.values(s.XMAX);
    in.values(s.IFLAG);
    if (s.IFLAG < 0 || s.IFLAG > 2) {
        throw InputError(in.name() + ": IFLAG = " + std::to_string(s.IFLAG) +
                         " is outside 0..2 (0: computed start, 1: fstappr.id2, 2: resu.id2)");
    }
    return s;
}

// TRHO, TXI from "fstappr.id2" (IFLAG = 1), or TRHO, TXI, TA, TB from the
// results file of an earlier run (IFLAG = 2).
void read_first_approximation(Run& r) {
    if (r.set.IFLAG == 1) {
        auto in = ListReader::open("fstappr.id2", Opening::MayExist);
        in.values(r.TRHO);
        in.values(r.TXI);
        in.close();
    } else if (r.set.IFLAG == 2) {
        auto in = ListReader::open("resu.id2", Opening::MayExist);
        in.values(r.TRHO);
        in.values(r.TXI);
        in.values(r.TA);
        in.values(r.TB);
        in.close();
    }
}

// npts, then the pairs s, y in one statement; the abscissae become natural
// logarithms.
void read_curve(ListReader& in, Run& r) {
    in.values(r.npts);
    if (r.npts < 1 || r.npts > kMaxPoints) {
        throw InputError(in.name() + ": npts = " + std::to_string(r.npts) + " is outside 1.." +
                         std::to_string(kMaxPoints));
    }
    std::vector<ListReader::Target> targets;
    targets.reserve(2 * static_cast<std::size_t>(r.npts));
    for (int n = 0; n < r.npts; ++n) {
        targets.emplace_back(&r.X[n]);
        targets.emplace_back(&r.Y[n]);
    }
    in.read(targets);
    for (int n = 0; n < r.npts; ++n) {
        if (!(r.X[n] > 0)) {
            throw InputError(in.name() + ": abscissa of point " + std::to_string(n + 1) + " = " +
                             num(r.X[n]) + " is not positive (its logarithm is taken)");
        }
        r.X[n] = std::log(r.X[n]);
    }
}

// i1: first point not below XMIN; i2: last point not above XMAX. A window
// holding a point outside the bounds is rejected.
void choose_window(Run& r) {
    static const pf::WindowNames kNames{"cpl.dat", "input.id2", "XMIN", "XMAX", pf::AbscissaUnit::LnOfS};
    pf::choose_window(r.npts, r.X, r.set.XMIN, r.set.XMAX, r.i1, r.i2);
    pf::check_window_bounds(kNames, r.X, r.set.XMIN, r.set.XMAX, r.i1, r.i2, r.npts);
    r.M = r.i2 - r.i1 + 1;
    if (r.M < 1) {
        double lo = r.X[0], hi = r.X[0];
        for (int n = 1; n < r.npts; ++n) {
            if (r.X[n] < lo) lo = r.X[n];
            if (r.X[n] > hi) hi = r.X[n];
        }
        throw InputError("input.id2: the fit window XMIN = " + num(r.set.XMIN) + ", XMAX = " +
                         num(r.set.XMAX) + " holds no point of cpl.dat (its ln s run from " +
                         num(lo) + " to " + num(hi) + ")");
    }
}

void list_window(const Run& r, Output& out) { pf::print_window(out, r.i1, r.i2, r.X, r.Y); }

void close_inputs(Inputs& in) {
    in.settings.close();
    in.curve.close();
    in.modes.close();
}

void write_header(const Run& r) { pf::write_header(kStyle, r.npts, r.set.Nump, r.set.XMIN, r.set.XMAX); }

// TC from the lower end of the window; TB and TA from the ends and the peak
// (unless read from resu.id2); TRHO mid-window and TXI = 1 when computed;
// then TC is the weighted mean of what the pole terms leave.
void start_values(Run& r, Output& out) {
    const double y1 = r.Y[r.i1 - 1];
    const double y2 = r.Y[r.i2 - 1];
    r.TC = y2 < y1 ? y2 : y1;
    if (r.set.IFLAG <= 1) {
        r.TB = y1 - y2;
        double ymax = y1;
        for (int i = r.i1; i <= r.i2; ++i) {
            if (r.Y[i - 1] > ymax) ymax = r.Y[i - 1];
        }
        r.TA = ymax - (r.TB + r.TC);
    }
    if (r.set.IFLAG == 0) {
        r.TRHO = (r.set.XMIN + r.set.XMAX) * 0.5;
        r.TXI = 1;
    }
    double sum = 0;
    double weights = 0;
    for (int i = r.i1; i <= r.i2; ++i) {
        const Terms t = terms(r.X[i - 1], r.TRHO, r.TXI);
        const double s2 = r.SIG[i - 1] * r.SIG[i - 1];
        sum = sum + (r.Y[i - 1] - (r.TA * t.p + r.TB * t.q)) / s2;
        weights = weights + 1 / s2;
    }
    r.TC = sum / weights;

    out.list({Item("Initial parameters : TA, TB, TC, TRHO, TXI")});
    out.format(row_format(), std::span<const double>(r.FPAR, kModelParams));
}

// ---- one iteration -------------------------------------------------------

std::span<const double> window(const double* v, const Run& r) {
    return std::span<const double>(v + (r.i1 - 1), static_cast<std::size_t>(r.M));
}

// B at the current parameters; returns CHI2INIT.
double start_residuals(Run& r) {
    double chi2 = 0;
    for (int i = r.i1; i <= r.i2; ++i) {
        const Terms t = terms(r.X[i - 1], r.TRHO, r.TXI);
        r.B[i - 1] = residual(r, i - 1, t);
        chi2 = chi2 + r.B[i - 1] * r.B[i - 1];
    }
    return chi2;
}

// Derivatives of B(i) with respect to TA, TB, TC, TRHO, TXI (the first Nump).
void fill_design_matrix(Run& r) {
    const int N = r.set.Nump;
    for (int i = r.i1; i <= r.i2; ++i) {
        const Terms t = terms(r.X[i - 1], r.TRHO, r.TXI);
        const double sig = r.SIG[i - 1];
        double* row = r.a + (i - r.i1) * N;
        row[0] = -t.p / sig;
        if (N > 1) row[1] = -t.q / sig;
        if (N > 2) row[2] = -1 / sig;
        if (N > 3) row[3] = -(t.dp_drho * r.TA + t.dq_drho * r.TB) / sig;
        if (N > 4) row[4] = -(t.dp_dxi * r.TA + t.dq_dxi * r.TB) / sig;
    }
}

void copy_system(Run& r) {
    const int N = r.set.Nump;
    for (int i = r.i1; i <= r.i2; ++i) r.Bcopy[i - 1] = r.B[i - 1];
    for (int n = 0; n < r.M * N; ++n) r.aa[n] = r.a[n];
}

// Unit scaling, printed; column j of a is divided by sqrt(diagn(j)).
void scale_columns(Run& r, Output& out) {
    const int N = r.set.Nump;
    for (int j = 0; j < N; ++j) r.diagn[j] = 1;
    out.list({Item("DIAGN")});
    out.list({}, std::span<const double>(r.diagn, static_cast<std::size_t>(N)));
    for (int j = 0; j < N; ++j) {
        r.diagn[j] = std::sqrt(r.diagn[j]);
        for (int n = 0; n < r.M; ++n) r.a[n * N + j] = r.a[n * N + j] / r.diagn[j];
    }
}

void print_system(const Run& r, Output& out) {
    const int N = r.set.Nump;
    out.list({Item(" MATRICE A")});
    for (int i = r.i1; i <= r.i2; ++i) {
        out.list({Item(i)},
                 std::span<const double>(r.a + (i - r.i1) * N, static_cast<std::size_t>(N)));
    }
    out.list({Item("B ")});
    out.format(row_format(), window(r.B, r));
}

// The scaled solve with covariance. Returns false (and warns) when ollsq
// reports a failure: the iteration then takes no step.
bool solve(Run& r, Output& out, int iteration) {
    pf::ollsq(r.a, r.B + (r.i1 - 1), r.solution, r.M, r.set.Nump, 1, 1, r.ipiv, r.aux, r.ier);
    out.list({Item("IER"), Item(r.ier)});
    if (r.ier == 0) return true;
    std::fprintf(stderr,
                 "polfit2: warning: iteration %d: the least-squares solve returned IER = %d; "
                 "no step taken\n",
                 iteration, r.ier);
    return false;
}

// V = residuals of the linearised model after the solved step; returns CHI2L.
double linear_prediction(Run& r, Output& out) {
    const int N = r.set.Nump;
    double chi2 = 0;
    for (int i = r.i1; i <= r.i2; ++i) {
        const double* row = r.aa + (i - r.i1) * N;
        double v = r.Bcopy[i - 1];
        for (int j = 0; j < N; ++j) v = v - row[j] * r.solution[j] / r.diagn[j];
        r.V[i - 1] = v;
        chi2 = chi2 + v * v;
    }
    out.list({Item("V from linear minimization")});
    out.format(row_format(), window(r.V, r));
    return chi2;
}

// DFPAR in parameter units, shortened by one common factor so that TRHO
// stays in [XMIN, XMAX] and TXI positive, then applied to FPAR.
void confine_and_apply_step(Run& r) {
    const int N = r.set.Nump;
    for (int j = 0; j < N; ++j) r.DFPAR[j] = -r.solution[j] / r.diagn[j];
    double f = 1;
    if (N >= 4) {
        if (r.TRHO + r.DFPAR[3] > r.set.XMAX) f = (r.set.XMAX - r.TRHO) / r.DFPAR[3];
        if (r.TRHO + r.DFPAR[3] < r.set.XMIN) f = (r.set.XMIN - r.TRHO) / r.DFPAR[3];
    }
    if (N >= 5 && r.TXI + r.DFPAR[4] < 0) {
        const double f2 = -(r.TXI * kXiShrink) / r.DFPAR[4];
        if (!(f <= f2)) f = f2;
    }
    for (int j = 0; j < N; ++j) {
        r.DFPAR[j] = f * r.DFPAR[j];
        r.FPAR[j] = r.FPAR[j] + r.DFPAR[j];
    }
}

// V at the current parameters with the per-point trace; returns CHI2.
double evaluate(Run& r, Output& out) {
    double chi2 = 0;
    for (int i = r.i1; i <= r.i2; ++i) {
        const Terms t = terms(r.X[i - 1], r.TRHO, r.TXI);
        const double v = residual(r, i - 1, t);
        r.V[i - 1] = v;
        const double G = r.TA * t.p + r.TB * t.q;
        out.list({Item(" ta,tb,h1,h2 "), Item(r.TA), Item(r.TB), Item(t.p), Item(t.q)});
        out.list({Item(" ftsh(i),gtsh,tc,v(i) "), Item(r.Y[i - 1]), Item(G), Item(r.TC), Item(v)});
        chi2 = chi2 + v * v;
    }
    return chi2;
}

void print_step(const Run& r, Output& out, double CHI2, double CHI2INIT, double CHI2L) {
    const auto N = static_cast<std::size_t>(r.set.Nump);
    out.list({Item("DFPAR")});
    out.format(row_format(), std::span<const double>(r.DFPAR, N));
    out.list({Item("FPAR ")});
    out.format(row_format(), std::span<const double>(r.FPAR, N));
    out.list({Item("CHI2, CHI2INIT, CHI2L ")});
    out.format(row_format(), {Value(CHI2), Value(CHI2INIT), Value(CHI2L)});
    out.list({Item("V")});
    out.format(row_format(), window(r.V, r));
}

// Evaluates the step and cuts it to a third while the chi-square is above
// CHI2INIT, at most kMaxCuts times; an equal chi-square is accepted.
void evaluate_with_cuts(Run& r, Output& out, double CHI2INIT, double CHI2L) {
    const int N = r.set.Nump;
    int cuts = 0;
    for (;;) {
        const double CHI2 = evaluate(r, out);
        print_step(r, out, CHI2, CHI2INIT, CHI2L);
        if (!(CHI2 > CHI2INIT && cuts < kMaxCuts)) return;
        ++cuts;
        for (int j = 0; j < N; ++j) {
            r.FPAR[j] = r.FPAR[j] - r.DFPAR[j] * 2 / 3;
            r.DFPAR[j] = r.DFPAR[j] / 3;
        }
        out.list({Item("CUTSTEP")});
    }
}

// (JᵀJ)⁻¹ of the unscaled design matrix, printed row by row.
void form_covariance(Run& r, Output& out) {
    const int N = r.set.Nump;
    for (int j = 0; j < N; ++j) {
        for (int k = 0; k < N; ++k) {
            r.a[j * N + k] = r.a[j * N + k] / (r.diagn[j] * r.diagn[k]);
        }
    }
    out.list({Item("COVARIANCE")});
    for (int j = 0; j < N; ++j) {
        out.format(row_format(), std::span<const double>(r.a + j * N, static_cast<std::size_t>(N)));
    }
}

void iteration(Run& r, Output& out, int k) {
    const double CHI2INIT = start_residuals(r);
    fill_design_matrix(r);
    copy_system(r);
    scale_columns(r, out);
    print_system(r, out);
    if (!solve(r, out, k)) {
        // No step: the residuals stay those at the unchanged parameters.
        for (int i = r.i1; i <= r.i2; ++i) r.V[i - 1] = r.Bcopy[i - 1];
        r.covariance_known = false;
        return;
    }
    const double CHI2L = linear_prediction(r, out);
    confine_and_apply_step(r);
    evaluate_with_cuts(r, out, CHI2INIT, CHI2L);
    form_covariance(r, out);
    r.covariance_known = true;
}

void iterate(Run& r, Output& out) {
    for (int k = 1; k <= r.set.NITER; ++k) iteration(r, out, k);
    if (r.set.NITER <= 0) {
        // No iteration: the residuals at the starting parameters.
        for (int i = r.i1; i <= r.i2; ++i) {
            r.V[i - 1] = residual(r, i - 1, terms(r.X[i - 1], r.TRHO, r.TXI));
        }
    }
}

// ---- result files --------------------------------------------------------

void round_results(Run& r) {
    for (int j = 0; j < r.set.Nump; ++j) r.FPAR[j] = pf::to_single(r.FPAR[j]);
    for (int i = r.i1; i <= r.i2; ++i) r.V[i - 1] = pf::to_single(r.V[i - 1]);
}

void write_results(const Run& r) {
    const int N = r.set.Nump;
    auto fpar = Output::open("fpar.id2", kStyle);
    auto covar = Output::open("covar.id2", kStyle);
    auto residu = Output::open("residu.id2", kStyle);
    auto resu = Output::open("resu.id2", kStyle);
    if (!r.covariance_known) {
        // No covariance belongs to these parameters: the file is emptied, so
        // that the one of an earlier run does not pass for this run's.
        covar.empty();
    }

    fpar.format(fpar_format(), std::span<const double>(r.FPAR, static_cast<std::size_t>(N)));
    if (r.covariance_known) {
        for (int j = 0; j < N; ++j) {
            covar.list({}, std::span<const double>(r.a + j * N, static_cast<std::size_t>(N)));
        }
    }
    residu.format(residu_format(), window(r.V, r));
    resu.list({Item(r.TRHO), Item("    rho")});
    resu.list({Item(r.TXI), Item("    xi")});
    resu.list({Item(r.TA), Item("    amplitude bosse")});
    resu.list({Item(r.TB), Item("    amplitude sigmoide")});

    fpar.close();
    covar.close();
    residu.close();
    resu.close();
}

}  // namespace

int main(int argc, char** argv) {
    return pf::run_program(argc, argv, kInfo, kStyle, [](Output& out) {
        auto run = std::make_unique<Run>();
        Run& r = *run;

        Inputs in = open_inputs();
        r.set = read_settings(in.settings, out);
        read_first_approximation(r);
        read_curve(in.curve, r);
        pf::subtract_modes(in.modes, r.npts, r.X, r.Y, out);
        choose_window(r);
        list_window(r, out);
        close_inputs(in);
        for (int i = r.i1; i <= r.i2; ++i) r.SIG[i - 1] = 1;
        write_header(r);
        start_values(r, out);
        iterate(r, out);
        round_results(r);
        write_results(r);
    });
}
