// Input stage of polfit1: settings, points, the derived observed quantities
// and their checks, the point table, "header.id" and the first approximation.
#include "polfit1.h"

#include <cmath>
#include <string>
#include <vector>

#include "errors.h"
#include "inputs.h"
#include "numfmt.h"
#include "records.h"

namespace polfit1 {
namespace {

std::string num(double v) { return pf::shortest_digits(v); }

// Column c (1..6) of point i (1..NDATA) as read.
double column(const State& st, int i, int c) { return st.columns[static_cast<std::size_t>(6 * (i - 1) + c - 1)]; }

}  // namespace

// The slots kTA, kTB and kTC are fixed at 0 to 2 while x_slot starts the abscissae at N, so N has
// to equal the size of that head. With N = 2, X(1) would land in slot 2, on top of TC.
void check_parameter_count(int N) {
    if (N != kGlobalParams) {
        throw pf::InputError(std::string(kSettingsFile) + ": N = " + std::to_string(N) +
                             ", but the plane relation Z = TA*X + TB*Y + TC has exactly 3 global "
                             "parameters: N must be 3");
    }
}

void check_sigtc(double SIGTC) {
    // Written as a negated comparison so that a NaN is refused as well as zero and negative
    // widths. The fit divides the prior's residual and its derivative by SIGTC.
    if (!(SIGTC > 0.0)) {
        throw pf::InputError(std::string(kSettingsFile) + ": SIGTC = " + num(SIGTC) +
                             ", the width of the prior on TC, must be positive");
    }
}

void check_point_count(int NDATA) {
    // Two points give 7 equations for 7 parameters; a single one would give 4 equations for 5.
    if (NDATA < kMinNdata) {
        throw pf::InputError(std::string(kPointsFile) + ": NDATA = " + std::to_string(NDATA) +
                             " points are too few: at least " + std::to_string(kMinNdata) + " are needed for the fit");
    }
    // 133 points fill the 400 residual slots exactly, and 134 would need 403.
    if (NDATA > kMaxNdata) {
        throw pf::InputError(std::string(kPointsFile) + ": NDATA = " + std::to_string(NDATA) +
                             " points are too many: at most " + std::to_string(kMaxNdata) + " (the fit holds at most " +
                             std::to_string(kMaxEquations) + " equations, 3*NDATA + 1)");
    }
}

// Shared by check_points and first_approximation, so the sums tested against zero are the very
// divisors used later. Reads the derived arrays, hence derive_observed must have run.
FirstApproxSums first_approximation_sums(const State& st) {
    FirstApproxSums s;
    for (int i = 1; i <= st.NDATA; ++i) {
        const double x = st.XOBS[i - 1], y = st.YOBS[i - 1], z = st.ZOBS[i - 1], sz = st.SIGZ[i - 1];
        s.zx = s.zx + (z * x) / (sz * sz);
        s.xx = s.xx + (x * x) / (sz * sz);
        s.zy = s.zy + (z * y) / (sz * sz);
        s.yy = s.yy + (y * y) / (sz * sz);
    }
    return s;
}

void check_points(const State& st) {
    static const char* const kWhat[3] = {"the uncertainty of the ordinate (column 1)",
                                         "the uncertainty of column 5 (column 2)",
                                         "the uncertainty of column 6 (column 3)"};
    const std::string file = kPointsFile;
    for (int i = 1; i <= st.NDATA; ++i) {
        for (int c = 1; c <= 3; ++c) {
            const double v = column(st, i, c);
            // The raw columns are tested, not SIGX, because squaring hides a sign: -3 and 4 would
            // still combine to 5. The negated form also catches NaN.
            if (!(v > 0.0)) {
                throw pf::InputError(file + ": point " + std::to_string(i) + ": " + kWhat[c - 1] + " is " + num(v) +
                                     "; uncertainties must be positive");
            }
        }
        // XOBS becomes the starting X, and the confinement in the fit relies on a start at or
        // above 0. From X = -1 with a step of -1 its ratio would be -1 and reverse the whole step.
        if (st.XOBS[i - 1] < 0.0) {
            throw pf::InputError(file + ": point " + std::to_string(i) + ": XOBS = column 6 - column 5 = " +
                                 num(st.XOBS[i - 1]) + " is negative; the first abscissa must be at least 0");
        }
    }
    // Summed only after the loop has passed every SIGZ, since each term divides by its square.
    const FirstApproxSums s = first_approximation_sums(st);
    if (s.xx == 0.0) {
        throw pf::InputError(file +
                             ": every XOBS (column 6 - column 5) is 0: the first approximation "
                             "of TA would divide by a zero sum");
    }
    if (s.yy == 0.0) {
        throw pf::InputError(file +
                             ": every YOBS (column 5) is 0: the first approximation of TB "
                             "would divide by a zero sum");
    }
}

void read_settings(pf::ListReader& in, State& st, pf::Output& out) {
    in.values(st.N);
    // This limit goes first, so an N beyond it gets its own message on the output instead of the
    // "must be 3" error.
    pf::check_count(out, in, pf::CountLimit{"N", "N", pf::kMaxFitted, ""}, st.N);
    check_parameter_count(st.N);
    in.values(st.NITER);
    in.values(st.SIGTC);
    check_sigtc(st.SIGTC);
}

void read_points(pf::ListReader& in, State& st) {
    in.values(st.NDATA);
    // The count has to pass before the next read, which stores 6*NDATA values into an array of
    // fixed capacity.
    check_point_count(st.NDATA);
    in.read(st.columns.data(), 6 * st.NDATA);
}

void derive_observed(State& st) {
    for (int i = 1; i <= st.NDATA; ++i) {
        const double c1 = column(st, i, 1), c2 = column(st, i, 2), c3 = column(st, i, 3);
        const double c4 = column(st, i, 4), c5 = column(st, i, 5), c6 = column(st, i, 6);
        st.XOBS[i - 1] = c6 - c5;
        // XOBS is a difference of two columns, so their variances add: sigmas 3 and 4 give 5.
        st.SIGX[i - 1] = std::sqrt(c3 * c3 + c2 * c2);
        st.YOBS[i - 1] = c5;
        st.SIGY[i - 1] = c2;
        st.ZOBS[i - 1] = c4;
        st.SIGZ[i - 1] = c1;
    }
}

void print_point_table(const State& st, pf::Output& out) {
    std::vector<pf::Value> values;
    // Four values a point, flattened in table order: number, XOBS, YOBS, ZOBS.
    values.reserve(static_cast<std::size_t>(4 * st.NDATA));
    for (int i = 1; i <= st.NDATA; ++i) {
        values.emplace_back(i);
        values.emplace_back(st.XOBS[i - 1]);
        values.emplace_back(st.YOBS[i - 1]);
        values.emplace_back(st.ZOBS[i - 1]);
    }
    out.format(pf::point_table_format(), values);
}

// Called after all the input checks, so a run they reject does not get as far as replacing
// "header.id".
void write_header(const State& st) {
    pf::Output header = pf::Output::open("header.id", kStyle);
    header.format(pf::point_header_format(), {pf::Value(st.NDATA), pf::Value(st.N)});
    header.close();
}

void first_approximation(State& st) {
    const FirstApproxSums s = first_approximation_sums(st);
    // Each slope is fitted alone, ignoring the other slope and TC: minimising the weighted squares
    // of Z - TA*X gives zx/xx. X = 1, 2 with Z = 2, 4 and unit SIGZ give 10/5 = 2.
    st.FPAR[kTA] = s.zx / s.xx;
    st.FPAR[kTB] = s.zy / s.yy;
    // Starting at the observed values makes the X and Y equations' residuals zero at first,
    // leaving the main equations to drive the first step.
    for (int i = 1; i <= st.NDATA; ++i) {
        st.FPAR[st.x_slot(i)] = st.XOBS[i - 1];
        st.FPAR[st.y_slot(i)] = st.YOBS[i - 1];
    }
    st.FPAR[kTC] = 0.0;
    // NP is also the row stride used by State::at, so both counts must be set before the fit or
    // any matrix access. Ten points give NP = 23 and NEQ = 31.
    st.NP = 2 * st.NDATA + st.N;
    st.NEQ = 3 * st.NDATA + 1;
}

void print_initial_parameters(const State& st, pf::Output& out) {
    out.list({pf::Item("Initial parameters : TA, TB, TC, X(i), i=1,"), pf::Item(st.NDATA), pf::Item(" Y(i), i=1,"),
              pf::Item(st.NDATA)});
    out.format(pf::row_format(), std::span<const double>(st.FPAR.data(), static_cast<std::size_t>(st.NP)));
}

}  // namespace polfit1
