// Input stage of polfit2: settings, first approximation, curve, fit window,
// "header.id" and the start values.
#include <cmath>
#include <cstdio>
#include <span>
#include <string>

#include "curve_window.h"
#include "errors.h"
#include "inputs.h"
#include "polfit2.h"
#include "records.h"

namespace polfit2 {

namespace {

using pf::InputError;
using pf::ListReader;

// Nine significant digits for the error messages; the longest result, such as -1.23456789e-308,
// fits well inside the buffer.
std::string num(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", x);
    return buf;
}

}  // namespace

Settings read_settings(ListReader& in, pf::Output& out) {
    Settings s;
    in.values(s.Nump);
    pf::check_count(out, in, pf::CountLimit{"N", "Nump", pf::kMaxFitted, ""}, s.Nump);
    // The model sets this narrower limit: FPAR has five slots, and Nump later serves as the row
    // length of the design matrix and as the number of fitted values written.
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

void read_first_approximation(Run& r) {
    double* FPAR = r.FPAR;
    pf::read_cpl_first_approximation(r.set.IFLAG, {&FPAR[kTRHO], &FPAR[kTXI]}, {&FPAR[kTA], &FPAR[kTB]});
}

void read_curve(ListReader& in, Run& r) {
    static const pf::CurveCount kCount{1, pf::kMaxPoints, pf::CountWording::Range, "npts"};
    r.npts = pf::read_curve(in, kCount, r.X, r.Y);
    for (int n = 0; n < r.npts; ++n) {
        // Written as a negated comparison so that a NaN abscissa is rejected too; the test x <= 0
        // would let it through.
        if (!(r.X[n] > 0)) {
            throw InputError(in.name() + ": abscissa of point " + std::to_string(n + 1) + " = " + num(r.X[n]) +
                             " is not positive (its logarithm is taken)");
        }
        // The logarithm replaces s in place, so the later steps, from the mode subtraction to the
        // fit, see ln s only. A second pass over the same data would take the logarithm twice.
        r.X[n] = std::log(r.X[n]);
    }
}

void choose_window(Run& r) {
    static const pf::WindowNames kNames{"cpl.dat", "input.id2", "XMIN", "XMAX", pf::AbscissaUnit::LnOfS};
    pf::choose_window(r.npts, r.X, r.set.XMIN, r.set.XMAX, r.i1, r.i2);
    pf::check_window_bounds(kNames, r.X, r.set.XMIN, r.set.XMAX, r.i1, r.i2, r.npts);
    r.M = r.i2 - r.i1 + 1;
    if (r.M < 1) {
        // The extremes are searched over the whole curve, so the message is right even when the
        // abscissae are not in ascending order.
        double lo = r.X[0], hi = r.X[0];
        for (int n = 1; n < r.npts; ++n) {
            if (r.X[n] < lo) lo = r.X[n];
            if (r.X[n] > hi) hi = r.X[n];
        }
        throw InputError("input.id2: the fit window XMIN = " + num(r.set.XMIN) + ", XMAX = " + num(r.set.XMAX) +
                         " holds no point of cpl.dat (its ln s run from " + num(lo) + " to " + num(hi) + ")");
    }
}

void prepare_window(Run& r) {
    // Each residual is divided by SIG, so 1 gives all window points equal weight. Points outside
    // the window keep the initial zero and must not enter a residual.
    for (int i = r.i1; i <= r.i2; ++i) r.SIG[i - 1] = 1;
    pf::write_header(kStyle, r.npts, r.set.Nump, r.set.XMIN, r.set.XMAX);
}

void start_values(Run& r, pf::Output& out) {
    double* FPAR = r.FPAR;
    const double y1 = r.Y[r.i1 - 1];
    const double y2 = r.Y[r.i2 - 1];
    FPAR[kTC] = y2 < y1 ? y2 : y1;
    if (r.set.IFLAG <= 1) {
        FPAR[kTB] = y1 - y2;
        double ymax = y1;
        for (int i = r.i1; i <= r.i2; ++i) {
            if (r.Y[i - 1] > ymax) ymax = r.Y[i - 1];
        }
        // Far to the left q tends to 1 and p to 0, far to the right both vanish, so on a falling
        // curve TB + TC is the level at the first point and TA the peak's height above it. With y1
        // = 5, y2 = 2, ymax = 6: TC = 2, TB = 3, TA = 1.
        FPAR[kTA] = ymax - (FPAR[kTB] + FPAR[kTC]);
    }
    if (r.set.IFLAG == 0) {
        FPAR[kTRHO] = (r.set.XMIN + r.set.XMAX) * 0.5;
        FPAR[kTXI] = 1;
    }
    // Done for every IFLAG, and last, because the pole terms need the other four parameters. It
    // replaces the TC set above, which served only to find TA.
    FPAR[kTC] = pf::weighted_mean_constant(r.i1, r.i2, r.X, r.Y, r.SIG, [FPAR](double x) {
        const Terms t = residual_terms(x, FPAR[kTRHO], FPAR[kTXI]);
        return FPAR[kTA] * t.p + FPAR[kTB] * t.q;
    });

    out.list({pf::Item("Initial parameters : TA, TB, TC, TRHO, TXI")});
    out.format(pf::row_format(), std::span<const double>(FPAR, kModelParams));
}

}  // namespace polfit2
