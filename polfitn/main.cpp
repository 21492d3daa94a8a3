// polfitn: fits IPP pairs of complex poles (at most 10) plus a constant to
// the curve of "id.dat", after subtracting the modes listed in "modes.id".
//
// Model at log-abscissa x: TC + sum over j = 1..2*IPP of TQ(j)*exp((j-1)*x)*D(x),
// D = 1 / product over k of 2*exp(x)*(cosh(x - TRHO(k)) + TXI(k)).
// An amplitude pre-fit (poles held) gives the start amplitudes and TC unless
// they come from an earlier run's "resu.idn"; the full fit then moves every
// listed parameter through chi2min, writing the model curve after each of its
// first nine iterations to "func_1.idn" .. "func_9.idn".

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "chi2min.h"
#include "errors.h"
#include "fitstate.h"
#include "listread.h"
#include "modes.h"
#include "npair_io.h"
#include "output.h"
#include "program.h"

namespace {

using pf::FitState;
using pf::InputError;
using pf::ListReader;
using pf::Opening;
using pf::Output;

constexpr pf::Style kStyle = pf::kNineDigitStyle;
constexpr const char* kName = "polfitn";

const pf::ProgramInfo kInfo{
    kName,
    "Fits IPP pairs of complex poles plus a constant to the curve of id.dat:\n"
    "TC + sum of TQ(j)*exp((j-1)x)*D(x), D = 1/prod 2exp(x)(cosh(x-TRHO(k))+TXI(k)).\n"
    "Reads:  input.idn (IPP; NITER; XMIN XMAX; per pair z1 z2 IFRHO IFXI; IFLAG),\n"
    "        id.dat (npts, then log10 abscissa and ordinate pairs), modes.id\n"
    "        (modes subtracted first), fstappr.idn (IFLAG = 1: TRHO; TXI) or\n"
    "        resu.idn (IFLAG = 2: TRHO; TXI; TQ).\n"
    "Writes: header.id, func_0.idn (after the amplitude pre-fit), func_1.idn ..\n"
    "        func_9.idn (after iterations 1..9), fpar.idn, covar.idn, residu.idn,\n"
    "        resu.idn; the trace of the fit on standard output.\n"
    "Units:  id.dat, XMIN XMAX and the intervals z1 z2 are log10 s (s the\n"
    "        abscissa); TRHO in fstappr.idn and resu.idn and every rho of\n"
    "        modes.id are ln s, and so are the abscissae of the window listing and\n"
    "        XMIN XMAX in header.id; the curve files hold log10 s.\n"};

struct Settings {
    int niter = 0;          // iterations of the full fit
    double xmin = 0.0;      // fit window, natural logarithms
    double xmax = 0.0;
    int ifrho[pf::kMaxPairs] = {};  // 1: TRHO(k) fitted
    int ifxi[pf::kMaxPairs] = {};   // 1: TXI(k) fitted
    int nump = 0;           // fit vector length of the full fit
    int iflag = 0;          // 0: start from the intervals, 1: fstappr.idn, 2: resu.idn
    int npts = 0;           // points of the curve
};

void check_flag(const ListReader& in, const char* what, int k, int flag) {
    if (flag != 0 && flag != 1) {
        throw InputError(in.name() + ": " + what + "(" + std::to_string(k) + ") = " + std::to_string(flag) +
                         " is not a fit flag (0 or 1)");
    }
}

// IPP, NITER, the window, the pair records; the code list, printed.
void read_settings(ListReader& in, Settings& set, FitState& s, Output& out) {
    s.ipar = pf::read_pair_count(in, out);
    const int ipp = s.ipar;
    in.values(set.niter);
    pf::read_window_bounds(in, set.xmin, set.xmax);

    long long nump = 1;  // flags are summed as read; they are checked below
    for (int k = 1; k <= ipp; ++k) {
        float z1 = 0.0f;
        float z2 = 0.0f;
        in.values(z1, z2, set.ifrho[k - 1], set.ifxi[k - 1]);
        s.dataint.z1[k - 1] = pf::natural_bound(z1);
        s.dataint.z2[k - 1] = pf::natural_bound(z2);
        nump += static_cast<long long>(set.ifrho[k - 1]) + set.ifxi[k - 1] + 2;
    }
    pf::check_fit_length(in, nump, "1 + the sum over the pairs of IFRHO + IFXI + 2; a flag is 0 or 1", out);
    for (int k = 1; k <= ipp; ++k) {
        check_flag(in, "IFRHO", k, set.ifrho[k - 1]);
        check_flag(in, "IFXI", k, set.ifxi[k - 1]);
    }
    set.nump = static_cast<int>(nump);

    bool fit_position[pf::kMaxPairs] = {};
    bool fit_damping[pf::kMaxPairs] = {};
    for (int k = 0; k < ipp; ++k) {
        fit_position[k] = set.ifrho[k] == 1;
        fit_damping[k] = set.ifxi[k] == 1;
    }
    pf::build_code_list(ipp, fit_position, fit_damping, s.nparfit0.ifpar);
    pf::print_code_list(out, " Ifpar0 ", set.nump, s.nparfit0.ifpar);
}

// IFLAG and, when it asks for one, the start-value file.
void read_first_approximation(ListReader& in, Settings& set, FitState& s, Output& out) {
    set.iflag = pf::read_start_values(in, s.ipar, s.par.trho, s.par.txi, s.par.tq, out);
}

// The curve, the old modes subtracted, the window chosen and printed.
void read_curve_and_window(pf::NPairInputs& in, Settings& set, FitState& s, Output& out) {
    pf::Data2bf& d = s.data2bf;
    set.npts = pf::read_curve(in.curve, pf::kMaxPoints, d.x, d.y);
    pf::subtract_modes(in.modes, set.npts, d.x, d.y, out);
    int i1 = 0;
    int i2 = 0;
    pf::choose_window(set.npts, d.x, set.xmin, set.xmax, i1, i2);
    pf::check_window_bounds(pf::kNPairWindow, d.x, set.xmin, set.xmax, i1, i2, set.npts);
    pf::check_window("input.idn", i1, i2, pf::kMaxWindowEnd, kName);
    s.idata = pf::IData{i1, i2, i2 - i1 + 1};
    pf::print_window(out, i1, i2, d.x, d.y);
}

// Amplitudes zero unless read; positions mid-interval and dampings 1 when
// the start comes from the intervals.
void set_start_values(const Settings& set, FitState& s) {
    for (int i = s.idata.i1; i <= s.idata.i2; ++i) s.data2bf.sig[i - 1] = 1.0;
    if (set.iflag <= 1) {
        for (int j = 0; j < 2 * s.ipar; ++j) s.par.tq[j] = 0.0;
    }
    if (set.iflag == 0) {
        for (int k = 0; k < s.ipar; ++k) {
            s.par.trho[k] = (static_cast<double>(s.dataint.z1[k]) + static_cast<double>(s.dataint.z2[k])) * 0.5;
            s.par.txi[k] = 1.0;
        }
    }
}

// TC = the weighted mean of what the pole pairs leave of the curve, with the
// amplitudes of an earlier run.
void estimate_constant(FitState& s) {
    const pf::Data2bf& d = s.data2bf;
    const pf::Par& p = s.par;
    double s0 = 0.0;
    double s1 = 0.0;
    for (int i = s.idata.i1; i <= s.idata.i2; ++i) {
        const double x = d.x[i - 1];
        const double sig2 = d.sig[i - 1] * d.sig[i - 1];
        s0 = s0 + 1.0 / sig2;
        double den = 1.0;
        for (int k = 0; k < s.ipar; ++k) den = (std::cosh(x - p.trho[k]) + p.txi[k]) * (2.0 * std::exp(x) * den);
        double q = 0.0;
        for (int j = 1; j <= 2 * s.ipar; ++j) q = q + std::exp(static_cast<double>(j - 1) * x) * p.tq[j - 1];
        s1 = s1 + (d.y[i - 1] - q / den) / sig2;
    }
    s.par.tc = s1 / s0;
}

// One chi2min iteration over the amplitudes and TC with the poles held,
// its curve to "func_0.idn".
void prefit_amplitudes(const Settings& set, FitState& s, pf::Chi2minWork& w, Output& out) {
    const int na = pf::amplitude_codes(s.ipar, s.nparfit0.ifpar, set.nump, s.nparfit.ifpar);
    pf::print_code_list(out, " Na, ifpar ", na, s.nparfit.ifpar);
    Output curve = Output::open("func_0.idn", kStyle);
    pf::CurveStreams streams{};
    streams[0] = &curve;
    pf::chi2min(s, w, s.nparfit.ifpar, na, 1, pf::Chi2minIo{out, streams, kName});
    curve.close();
}

// Every listed parameter, NITER iterations, the curves to func_1..func_9.
void full_fit(const Settings& set, FitState& s, pf::Chi2minWork& w, Output& out,
              std::vector<Output>& curves) {
    curves.reserve(9);
    pf::CurveStreams streams{};
    for (int n = 1; n <= 9; ++n) {
        curves.push_back(Output::open("func_" + std::to_string(n) + ".idn", kStyle));
    }
    for (int n = 0; n < 9; ++n) streams[static_cast<std::size_t>(n)] = &curves[static_cast<std::size_t>(n)];
    pf::chi2min(s, w, s.nparfit0.ifpar, set.nump, set.niter, pf::Chi2minIo{out, streams, kName});
}

void write_results(const Settings& set, const FitState& s, const pf::Chi2minWork& w) {
    pf::NPairResults r{};
    r.nump = set.nump;
    r.fpar = s.parfit.fpar;
    r.covariance_rows = w.covariance_rows;
    r.covariance = s.fit.a;
    r.i1 = s.idata.i1;
    r.i2 = s.idata.i2;
    r.v = s.fit.v;
    r.ipp = s.ipar;
    r.trho = s.par.trho;
    r.txi = s.par.txi;
    r.tq = s.par.tq;
    pf::write_results(kStyle, r);
}

}  // namespace

int main(int argc, char** argv) {
    return pf::run_program(argc, argv, kInfo, kStyle, [](Output& out) {
        auto state = std::make_unique<FitState>();
        auto work = std::make_unique<pf::Chi2minWork>();
        FitState& s = *state;
        Settings set;

        pf::NPairInputs in = pf::open_npair_inputs();
        read_settings(in.settings, set, s, out);
        read_first_approximation(in.settings, set, s, out);
        read_curve_and_window(in, set, s, out);
        in.close();
        pf::write_header(kStyle, set.npts, set.nump, set.xmin, set.xmax);

        set_start_values(set, s);
        if (set.iflag == 2) {
            estimate_constant(s);
        } else {
            prefit_amplitudes(set, s, *work, out);
        }
        pf::print_initial_parameters(out, s.ipar, s.par.tc, s.par.tq, s.par.trho, s.par.txi);

        std::vector<Output> curves;
        full_fit(set, s, *work, out, curves);
        // The curves are complete: they are kept before the result files are
        // written, so that a curve that cannot be written stops the run first.
        for (Output& c : curves) c.close();
        write_results(set, s, *work);
    });
}
