// polfitn0: fits IPP pairs of complex poles (at most 10) plus a constant to
// the curve of "id.dat", after subtracting the modes listed in "modes.id".
//
// Model at log-abscissa x: TC + Q/P with Q = sum over j of TQ(j)*exp((j-1)*x)
// and P = product over k of 2*exp(x - TRHO(k))*(cosh(x - TRHO(k)) + TXI(k)).
// One flag per pair says what is fitted besides the amplitudes and TC
// (0 nothing, 1 the position, 2 the position and the damping). The start
// amplitude is the drop of the curve across the window; the Gauss-Newton
// iteration is the program's own, over the unscaled amplitudes. No curve
// files are written.

#include <memory>
#include <string>

#include "errors.h"
#include "fitstate.h"
#include "inputs.h"
#include "chi2min.h"
#include "gnstep.h"
#include "listread.h"
#include "model.h"
#include "modes.h"
#include "npair_io.h"
#include "output.h"
#include "program.h"

namespace {

using pf::InputError;
using pf::ListReader;
using pf::Opening;
using pf::Output;
using polfitn0::State;

constexpr pf::Style kStyle = pf::kNineDigitStyle;
constexpr const char* kName = "polfitn0";

// With every flag in 0..2 the fit vector holds at most 1 + 4*IPP entries, so
// no window of the curve can overflow the design matrix.
static_assert(pf::kMaxPoints * (1 + 4 * pf::kMaxPairs) <= pf::kMaxDesign,
              "the design matrix holds every window of the curve");

const pf::ProgramInfo kInfo{
    kName,
    "Fits IPP pairs of complex poles plus a constant to the curve of id.dat:\n"
    "TC + Q/P, Q = sum of TQ(j)*exp((j-1)x),\n"
    "          P = prod 2exp(x-TRHO(k))(cosh(x-TRHO(k))+TXI(k)).\n"
    "Reads:  input.idn (IPP; NITER; XMIN XMAX; per pair z1 z2 IFPOLE; IFLAG),\n"
    "        IFPOLE(k) 0: pair k held, 1: its position fitted, 2: its position\n"
    "        and damping fitted (the amplitudes and TC are always fitted);\n"
    "        id.dat (npts, then log10 abscissa and ordinate pairs), modes.id\n"
    "        (modes subtracted first), fstappr.idn (IFLAG = 1: TRHO; TXI) or\n"
    "        resu.idn (IFLAG = 2: TRHO; TXI; TQ).\n"
    "Writes: header.id, fpar.idn, covar.idn, residu.idn, resu.idn; the trace of\n"
    "        the fit on standard output.\n"
    "Units:  id.dat, XMIN XMAX and the intervals z1 z2 are log10 s (s the\n"
    "        abscissa); TRHO in fstappr.idn and resu.idn and every rho of\n"
    "        modes.id are ln s, and so are the abscissae of the window listing and\n"
    "        XMIN XMAX in header.id.\n"};

struct Settings {
    int niter = 0;                   // Gauss-Newton iterations
    double xmin = 0.0;               // fit window, natural logarithms
    double xmax = 0.0;
    int ifpole[pf::kMaxPairs] = {};  // 0: held, 1: TRHO(k) fitted, 2: TRHO(k) and TXI(k)
    int nump = 0;                    // fit vector length
    int iflag = 0;                   // 0: start from the intervals, 1: fstappr.idn, 2: resu.idn
    int npts = 0;                    // points of the curve
};

// IPP, NITER, the window, the pair records; the code list, printed.
void read_settings(ListReader& in, Settings& set, State& s, Output& out) {
    s.ipar = pf::read_pair_count(in, out);
    const int ipp = s.ipar;
    in.values(set.niter);
    pf::read_window_bounds(in, set.xmin, set.xmax);

    long long nump = 1;  // flags are summed as read; they are checked below
    for (int k = 1; k <= ipp; ++k) {
        float z1 = 0.0f;
        float z2 = 0.0f;
        in.values(z1, z2, set.ifpole[k - 1]);
        s.z1[k - 1] = pf::natural_bound(z1);
        s.z2[k - 1] = pf::natural_bound(z2);
        nump += static_cast<long long>(set.ifpole[k - 1]) + 2;
    }
    pf::check_fit_length(in, nump, "1 + the sum over the pairs of IFPOLE + 2; IFPOLE is 0, 1 or 2", out);
    for (int k = 1; k <= ipp; ++k) {
        const int f = set.ifpole[k - 1];
        if (f < 0 || f > 2) {
            throw InputError(in.name() + ": IFPOLE(" + std::to_string(k) + ") = " + std::to_string(f) +
                             " is not a fit flag (0, 1 or 2)");
        }
    }
    set.nump = static_cast<int>(nump);

    bool fit_position[pf::kMaxPairs] = {};
    bool fit_damping[pf::kMaxPairs] = {};
    for (int k = 0; k < ipp; ++k) {
        fit_position[k] = set.ifpole[k] > 0;
        fit_damping[k] = set.ifpole[k] == 2;
    }
    pf::build_code_list(ipp, fit_position, fit_damping, s.nparfit0.ifpar);
    pf::print_code_list(out, " Ifpar0 ", set.nump, s.nparfit0.ifpar);
}

// IFLAG and, when it asks for one, the start-value file.
void read_first_approximation(ListReader& in, Settings& set, State& s, Output& out) {
    set.iflag = pf::read_start_values(in, s.ipar, s.par.trho, s.par.txi, s.par.tq, out);
}

// The curve, the old modes subtracted, the window chosen and printed. The
// window may lie anywhere in the curve.
void read_curve_and_window(pf::RunInputs& in, Settings& set, State& s, Output& out) {
    set.npts = pf::read_log10_curve(in.data, pf::kMaxPoints, s.x, s.y);
    pf::subtract_modes(in.modes, set.npts, s.x, s.y, out);
    pf::choose_window(set.npts, s.x, set.xmin, set.xmax, s.i1, s.i2);
    pf::check_window_bounds(pf::kNPairWindow, s.x, set.xmin, set.xmax, s.i1, s.i2, set.npts);
    pf::check_window("input.idn", s.i1, s.i2, pf::kMaxPoints, kName);
    s.m = s.i2 - s.i1 + 1;
    pf::print_window(out, s.i1, s.i2, s.x, s.y);
}

// Amplitudes: the drop of the curve across the window for TQ(1), zeros
// otherwise, unless read; positions mid-interval and dampings 1 when the
// start comes from the intervals; TC the weighted mean of what the pole
// pairs leave of the curve. Printed, then loaded into the fit vector, with
// the residuals at the start.
void set_start_values(const Settings& set, State& s, Output& out) {
    polfitn0::Par& p = s.par;
    for (int i = s.i1; i <= s.i2; ++i) s.sig[i - 1] = 1.0;
    if (set.iflag <= 1) {
        for (int j = 0; j < 2 * s.ipar; ++j) p.tq[j] = 0.0;
        if (s.ipar > 0) p.tq[0] = s.y[s.i1 - 1] - s.y[s.i2 - 1];  // no pair: no amplitude
    }
    if (set.iflag == 0) {
        for (int k = 0; k < s.ipar; ++k) {
            p.trho[k] = (static_cast<double>(s.z1[k]) + static_cast<double>(s.z2[k])) * 0.5;
            p.txi[k] = 1.0;
        }
    }
    p.tc = polfitn0::start_constant(s);
    pf::print_initial_parameters(out, s.ipar, p.tc, p.tq, p.trho, p.txi);
    pf::par2fit(polfitn0::fields(p), s.ipar, s.nparfit0.ifpar, set.nump, s.parfit.fpar);
    // The residuals written when no iteration moves the parameters.
    polfitn0::residuals(s, s.v);
}

// The model and rules of polfitn0 for the shared iteration: the residuals
// and design columns of its own model over the unscaled amplitudes, the
// N-pair confinement without the position records, the step tested against
// CHI2INIT.
class Model final : public pf::GnModel {
public:
    Model(const Settings& set, State& s, Output& out) : set_(set), s_(s), out_(out) {}

    pf::GnSystem system() {
        return pf::GnSystem{s_.i1, s_.i2, set_.nump, s_.a, s_.b, s_.v, s_.parfit.fpar, s_.parfit.dfpar,
                            s_.work.arrays()};
    }

    double start_residuals() override {
        s_.nparfit.nump = set_.nump;
        polfitn0::residuals(s_, s_.b);
        return pf::sum_squares(s_.b, s_.i1, s_.i2);
    }
    void fill_design() override { polfitn0::fill_design(s_, s_.nparfit0.ifpar, s_.nparfit.nump, out_); }
    double confinement() override {
        const pf::Bounds b{s_.ipar, s_.nparfit0.ifpar, set_.nump, s_.par.trho, s_.par.txi, s_.z1, s_.z2};
        return pf::npair_confinement(out_, b, s_.parfit.dfpar, false);
    }
    void parameters_moved() override {
        pf::fit2par(polfitn0::fields(s_.par), s_.ipar, s_.nparfit0.ifpar, s_.nparfit.nump, s_.parfit.fpar);
    }
    double evaluate() override {
        polfitn0::residuals(s_, s_.v);
        return pf::sum_squares(s_.v, s_.i1, s_.i2);
    }
    bool cut_needed(const pf::GnIteration& it) const override { return it.chi2 > it.chi2init; }

private:
    const Settings& set_;
    State& s_;
    Output& out_;
};

// NITER Gauss-Newton iterations over the parameters of the code list.
// Returns the number of covariance rows that belong to the final
// parameters: the fit vector length after a successful last solve, 0 when
// no iteration ran or the last solve failed.
int iterate(const Settings& set, State& s, Output& out) {
    static const pf::GnTrace kTrace{kName, pf::RowTrace::Formatted, pf::RowTrace::Formatted, true, true};
    Model model(set, s, out);
    const pf::GnIteration last = pf::gn_iterate(out, kTrace, model, model.system(), set.niter);
    return last.left_covariance() ? set.nump : 0;
}

void write_results(const Settings& set, const State& s, int covariance_rows) {
    pf::NPairResults r{};
    r.nump = set.nump;
    r.fpar = s.parfit.fpar;
    r.covariance_rows = covariance_rows;
    r.covariance = s.a;
    r.i1 = s.i1;
    r.i2 = s.i2;
    r.v = s.v;
    r.ipp = s.ipar;
    r.trho = s.par.trho;
    r.txi = s.par.txi;
    r.tq = s.par.tq;
    pf::write_results(kStyle, r);
}

}  // namespace

int main(int argc, char** argv) {
    return pf::run_program(argc, argv, kInfo, kStyle, [](Output& out) {
        auto state = std::make_unique<State>();
        State& s = *state;
        Settings set;

        pf::RunInputs in = pf::open_inputs("input.idn", "id.dat");
        read_settings(in.settings, set, s, out);
        read_first_approximation(in.settings, set, s, out);
        read_curve_and_window(in, set, s, out);
        in.close();
        pf::write_header(kStyle, set.npts, set.nump, set.xmin, set.xmax);

        set_start_values(set, s, out);
        const int covariance_rows = iterate(set, s, out);
        write_results(set, s, covariance_rows);
    });
}
