// Input stage of polfit2e: settings, first-approximation files, curve, mode
// list, fit window, "header.id" and the first approximation.
#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "curve_window.h"
#include "errors.h"
#include "inputs.h"
#include "modes.h"
#include "numfmt.h"
#include "polfit2e.h"
#include "records.h"

namespace polfit2e {

namespace {

// Every ordinate of "cpl.dat" is multiplied by this factor on reading.
constexpr double kOrdinateScale = 23.8;

std::string num(double v) { return pf::shortest_digits(v); }

// A rate is known before the mode list is read only when it comes from a file.
bool rate_known(const Settings& set) { return set.iappr == 1 || set.iappr == 2; }

}  // namespace

void read_settings(pf::ListReader& in, Settings& set, pf::Output& out) {
    in.values(set.n);
    pf::check_count(out, in, pf::CountLimit{"N", "N", pf::kMaxFitted, ""}, set.n);
    if (set.n < 1 || set.n > kModelPar) {
        throw pf::InputError("input.id2: N = " + std::to_string(set.n) +
                             " is outside 1..4 (the model has the four parameters "
                             "TA, TB, TLAMBDA, TMU)");
    }
    in.values(set.niter);
    in.values(set.xmin);
    in.values(set.xmax);
    in.values(set.iappr);
    // Checked here, before any file is written, although the rate is only
    // computed after "header.id".
    if (set.iappr == 0 && set.xmin + set.xmax == 0.0) {
        throw pf::InputError(
            "input.id2: iappr = 0 takes the first rate 2/(xmin + xmax), "
            "which is undefined for xmin = " +
            num(set.xmin) + ", xmax = " + num(set.xmax));
    }
}

void read_first_approximation(const Settings& set, std::array<double, pf::kMaxFitVector>& fpar) {
    pf::read_cpl_first_approximation(set.iappr, {&fpar[kTLAMBDA], &fpar[kTMU]}, {&fpar[kTA], &fpar[kTB]});
}

void read_curve(pf::ListReader& cpl, Curve& curve) {
    static const pf::CurveCount kCount{0, pf::kMaxPoints, pf::CountWording::CanHold, nullptr};
    curve.npts = pf::read_curve(cpl, kCount, curve.x.data(), curve.y.data());
    for (int i = 0; i < curve.npts; ++i) curve.y[i] = curve.y[i] * kOrdinateScale;
}

// ni ends as the point after the last one below xmin, nf as the last point at
// or below xmax (npts when there is none). A window holding a point outside
// [xmin, xmax], and an empty one, are rejected before the window is listed.
void choose_window(const Settings& set, Curve& curve) {
    static const pf::WindowNames kNames{"cpl.dat", "input.id2", "xmin", "xmax", pf::AbscissaUnit::AsRead};
    pf::choose_window(curve.npts, curve.x.data(), set.xmin, set.xmax, curve.ni, curve.nf);
    pf::check_window_bounds(kNames, curve.x.data(), set.xmin, set.xmax, curve.ni, curve.nf, curve.npts);
    curve.m = curve.nf - curve.ni + 1;
    if (curve.m < 1) {
        throw pf::InputError("input.id2: the fit window xmin = " + num(set.xmin) + ", xmax = " + num(set.xmax) +
                             " holds no point of cpl.dat (" + std::to_string(curve.npts) +
                             " points; first window point " + std::to_string(curve.ni) + ", last " +
                             std::to_string(curve.nf) + ")");
    }
}

namespace {

// One entry of "modes.id" as this program reads it.
struct ModeEntry {
    int mult = 0;
    double rho = 0.0;  // read and otherwise unused
    double a = 0.0;    // amplitude of the exponential (|mult| = 1)
};

// The mode list as far as it could be read: the entries, then possibly a
// multiplicity that stops the run, or the read failure that ended reading.
struct ModeList {
    std::vector<ModeEntry> entries;
    bool stop = false;
    int stop_mult = 0;
    int stop_entry = 0;
    std::exception_ptr failure;
};

// Reads the whole list before anything is printed or subtracted, so that a
// run that must be rejected is rejected before any output.
ModeList read_mode_list(pf::ListReader& modes) {
    ModeList list;
    int count = 0;
    modes.values(count);
    try {
        for (int k = 1; k <= count; ++k) {
            ModeEntry e;
            modes.values(e.mult);
            if (e.mult == 1 || e.mult == -1) {
                modes.values(e.rho);
                modes.values(e.a);
            } else if (e.mult == 2 || e.mult == -2) {
                // A pair is not a term of this program, but its four value
                // records (rho, xi, a, b) are read, so that the next entry
                // starts where it stands. Its message comes before a failure
                // of these reads.
                list.entries.push_back(e);
                double rho = 0.0, xi = 0.0, a = 0.0, b = 0.0;
                modes.values(rho);
                modes.values(xi);
                modes.values(a);
                modes.values(b);
                continue;
            } else {
                list.stop = true;
                list.stop_mult = e.mult;
                list.stop_entry = k;
                break;
            }
            list.entries.push_back(e);
        }
    } catch (const pf::InputError&) {
        list.failure = std::current_exception();
    }
    return list;
}

void reject_rateless_exponential(const ModeList& list, const Settings& set) {
    if (rate_known(set)) return;
    for (std::size_t k = 0; k < list.entries.size(); ++k) {
        if (list.entries[k].mult == 1) {
            throw pf::InputError("modes.id: entry " + std::to_string(k + 1) +
                                 " is an active exponential, subtracted with the rate TLAMBDA of the first "
                                 "approximation, but iappr = " +
                                 std::to_string(set.iappr) +
                                 " gives no rate before the modes are subtracted (use iappr = 1 or 2, or make "
                                 "the entry inactive with multiplicity -1)");
        }
    }
}

}  // namespace

// Multiplicity 1: a*exp(-TLAMBDA*x) is subtracted from every point when the
// entry is active. Multiplicity 2 is not a term of this program: it is
// reported, its values are skipped and the run goes on. Any other multiplicity stops the run.
void subtract_old_modes(pf::ListReader& modes, const Settings& set, const std::array<double, pf::kMaxFitVector>& fpar,
                        Curve& curve, pf::Output& out) {
    const ModeList list = read_mode_list(modes);
    reject_rateless_exponential(list, set);
    const double lambda = fpar[kTLAMBDA];
    for (const ModeEntry& e : list.entries) {
        if (e.mult == 2 || e.mult == -2) {
            out.list({pf::Item(" ERROR; POLE MULTIPLICITY .NE. 1 : "), pf::Item(e.mult)});
        } else if (e.mult > 0) {
            for (int i = 0; i < curve.npts; ++i) {
                curve.y[i] = curve.y[i] - e.a * std::exp(-lambda * curve.x[i]);
            }
        }
    }
    if (list.stop) {
        out.list({pf::Item(" ERROR; POLE MULTIPLICITY .NE. 1 OR 2 : "), pf::Item(list.stop_mult)});
        throw pf::RunStop{pf::multiplicity_stop(modes.name(), list.stop_entry, list.stop_mult)};
    }
    if (list.failure) std::rethrow_exception(list.failure);
}

void prepare_window(const Settings& set, Curve& curve) {
    for (int i = curve.ni; i <= curve.nf; ++i) curve.sig[i - 1] = 1.0;
    pf::write_header(kStyle, curve.npts, set.n, set.xmin, set.xmax);
}

namespace {

// With iappr <= 1 the amplitudes are set so that, at the first window point,
// the two exponentials stand at nine tenths and one tenth of the largest
// window ordinate; iappr = 0 also sets the rates from the window bounds.
void first_approximation(const Settings& set, const Curve& curve, std::array<double, pf::kMaxFitVector>& fpar) {
    if (set.iappr > 1) return;
    double ymax = curve.y[curve.ni - 1];
    for (int i = curve.ni; i <= curve.nf; ++i) ymax = std::max(curve.y[i - 1], ymax);
    if (set.iappr == 0) {
        fpar[kTLAMBDA] = 2.0 / (set.xmin + set.xmax);
        fpar[kTMU] = fpar[kTLAMBDA] / 2.0;
    }
    fpar[kTA] = ymax * 9.0 / 10.0;
    fpar[kTB] = fpar[kTA] / 9.0;
    fpar[kTA] = std::exp(curve.x[curve.ni - 1] * fpar[kTLAMBDA]) * fpar[kTA];
    fpar[kTB] = std::exp(curve.x[curve.ni - 1] * fpar[kTMU]) * fpar[kTB];
}

}  // namespace

void start_values(const Settings& set, const Curve& curve, std::array<double, pf::kMaxFitVector>& fpar,
                  pf::Output& out) {
    first_approximation(set, curve, fpar);
    out.list({pf::Item("Initial parameters : TA, TB, TLAMBDA, TMU")});
    out.format(pf::row_format(), std::span<const double>(fpar.data(), kModelPar));
}

}  // namespace polfit2e
