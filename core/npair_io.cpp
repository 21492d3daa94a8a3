#include "npair_io.h"

#include <string>

#include "errors.h"
#include "fitstate.h"
#include "inputs.h"
#include "records.h"
#include "result_files.h"
#include "single.h"

namespace pf {

namespace {

std::span<const double> first(const double* v, int n) {
    return {v, static_cast<std::size_t>(n)};
}

std::vector<ListReader::Target> targets(double* v, int n) {
    std::vector<ListReader::Target> t;
    t.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) t.emplace_back(v + i);
    return t;
}


}  // namespace

int read_pair_count(ListReader& in, Output& out) {
    int ipp = 0;
    in.values(ipp);
    check_count(out, in, CountLimit{"IPP", "IPP", kMaxPairs, " (the number of pole pairs)"}, ipp);
    if (ipp < 0) {
        throw InputError(in.name() + ": the number of pole pairs IPP is below zero (" + std::to_string(ipp) +
                         ", at least 0)");
    }
    return ipp;
}

void read_window_bounds(ListReader& in, double& xmin, double& xmax) {
    in.values(xmin, xmax);
    xmin = xmin * kC10;
    xmax = xmax * kC10;
}

float natural_bound(float z) {
    return to_single(kC10 * static_cast<double>(z));
}

void check_fit_length(const ListReader& in, long long nump, const char* counted, Output& out) {
    // The sum of the flags as read may exceed an int.
    check_count(out, in, CountLimit{"Nump", "Nump", kMaxFitted, std::string(" (") + counted + ")"}, nump);
}

int build_code_list(int ipp, const bool* fit_position, const bool* fit_damping, int* ifpar0) {
    int pos = 0;
    for (int j = 1; j <= 2 * ipp; ++j) ifpar0[pos++] = j;
    for (int k = 1; k <= ipp; ++k) {
        if (fit_position[k - 1]) ifpar0[pos++] = 2 * ipp + k;
    }
    for (int k = 1; k <= ipp; ++k) {
        if (fit_damping[k - 1]) ifpar0[pos++] = 3 * ipp + k;
    }
    for (int p = pos; p < kMaxCodes; ++p) ifpar0[p] = 0;
    return pos;
}

int amplitude_codes(int ipp, const int* codes, int count, int* sub) {
    int na = 0;
    for (int p = 1; p <= count; ++p) {
        if (codes[p - 1] <= 2 * ipp) sub[na++] = codes[p - 1];
    }
    for (int p = na; p < kMaxCodes; ++p) sub[p] = 0;
    return na;
}

void print_code_list(Output& out, const char* label, int count, const int* codes) {
    std::vector<Item> items;
    items.reserve(kMaxCodes + 2);
    items.emplace_back(label);
    items.emplace_back(count);
    for (int p = 0; p < kMaxCodes; ++p) items.emplace_back(codes[p]);
    out.list(items);
}

int read_start_flag(ListReader& in, Output& out) {
    int iflag = 0;
    in.values(iflag);
    out.list({Item(" IFLAG "), Item(iflag)});
    return iflag;
}

void read_first_approximation(int ipp, double* trho, double* txi) {
    ListReader f = ListReader::open("fstappr.idn", Opening::MayExist);
    f.read(targets(trho, ipp));
    f.read(targets(txi, ipp));
    f.close();
}

void read_previous_results(int ipp, double* trho, double* txi, double* tq, Output& out) {
    ListReader f = ListReader::open("resu.idn", Opening::MayExist);
    f.read(targets(trho, ipp));
    f.read(targets(txi, ipp));
    std::vector<Item> items;
    items.emplace_back("(TRHO(K),TXI(K),K=1,IPP) ");
    for (int k = 0; k < ipp; ++k) {
        items.emplace_back(trho[k]);
        items.emplace_back(txi[k]);
    }
    out.list(items);
    f.read(targets(tq, 2 * ipp));
    out.list({Item("(TQ(J),J=1,2*IPP) ")}, first(tq, 2 * ipp));
    f.close();
}

int read_start_values(ListReader& in, int ipp, double* trho, double* txi, double* tq, Output& out) {
    int iflag = read_start_flag(in, out);
    if (iflag == 1) read_first_approximation(ipp, trho, txi);
    if (iflag == 2) read_previous_results(ipp, trho, txi, tq, out);
    return iflag;
}

int read_log10_curve(ListReader& in, int capacity, double* x, double* y) {
    const int npts = read_curve(in, CurveCount{0, capacity, CountWording::Holds, nullptr}, x, y);
    for (int i = 0; i < npts; ++i) x[i] = x[i] * kC10;
    return npts;
}

void check_window(const std::string& file, int i1, int i2, int last_allowed, const char* program) {
    if (i2 < i1) {
        throw InputError(file + ": the fit window XMIN..XMAX holds no point of id.dat (first " +
                         std::to_string(i1) + ", last " + std::to_string(i2) + ")");
    }
    if (i2 > last_allowed) {
        throw InputError(file + ": the fit window ends at point " + std::to_string(i2) + " of id.dat, but " +
                         program + " fits at most the first " + std::to_string(last_allowed) +
                         " points of the curve (lower XMAX)");
    }
}

void print_initial_parameters(Output& out, int ipp, double tc, const double* tq, const double* trho,
                              const double* txi) {
    out.list({Item("Number of pairs of poles: "), Item(ipp)});
    out.list({Item("Initial parameters :  TC ")});
    out.format(row_format(), {Value(tc)});
    out.list({Item("Initial parameters : TQ, TRHO, TXI")});
    out.format(row_format(), first(tq, 2 * ipp));
    out.format(row_format(), first(trho, ipp));
    out.format(row_format(), first(txi, ipp));
}

void write_results(Style style, const NPairResults& r) {
    Results res;
    res.fpar = first(r.fpar, r.nump);
    res.covariance_rows = r.covariance_rows;
    res.covariance = r.covariance;
    res.residuals = std::span<const double>(r.v + (r.i1 - 1), static_cast<std::size_t>(r.i2 - r.i1 + 1));
    res.labelled = {{first(r.trho, r.ipp), "    rho"}, {first(r.txi, r.ipp), "    xi"},
                    {first(r.tq, 2 * r.ipp), "    amplitudes "}};
    write_result_files(style, ".idn", res);
}

}  // namespace pf
