/*
 * Carries an N-pair fit from its input files to its start values, and afterwards writes out what
 * it found. read_npair_input drives the input: it fills the caller's records through the pointers
 * in NPairRecords and returns the remaining settings. The pair count is read first because it
 * bounds the later loops, and the window must be stored before the common start values are set,
 * since these run over it. Points are counted from 1, so point i stands at array index i - 1. The
 * output functions work from an NPairResults, which only points at the program's arrays.
 */
#include "npair_io.h"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "errors.h"
#include "inputs.h"
#include "modes.h"
#include "records.h"
#include "result_files.h"
#include "single.h"
#include "summary.h"

namespace pf {

namespace {

// A layout of the per-pair flags: how many, their names, their largest
// value, and the words of the messages.
struct FlagLayout {
    int count;
    // The second name is null when a pair has a single flag, so a loop over the names must stop at
    // count.
    const char* names[2];
    int max;
    const char* allowed;  // after "is not a fit flag "
    const char* counted;  // what Nump counts, after "Nump = ... is above 99"
};

const FlagLayout& layout(PairFlags flags) {
    static const FlagLayout kRhoXi{
        2, {"IFRHO", "IFXI"}, 1, "(0 or 1)", "1 + the sum over the pairs of IFRHO + IFXI + 2; a flag is 0 or 1"};
    static const FlagLayout kPole{
        1, {"IFPOLE", nullptr}, 2, "(0, 1 or 2)", "1 + the sum over the pairs of IFPOLE + 2; IFPOLE is 0, 1 or 2"};
    return flags == PairFlags::RhoXi ? kRhoXi : kPole;
}

// IPP, NITER, the window, the pair records; the code list, printed.
void read_settings(const NPairStage& stage, ListReader& in, const NPairRecords& rec, NPairSettings& set, Output& out) {
    const FlagLayout& lay = layout(stage.flags);
    *rec.ipp = read_pair_count(in, out);
    const int ipp = *rec.ipp;
    in.values(set.niter);
    in.values(set.xmin, set.xmax);
    set.xmin = set.xmin * kC10;
    set.xmax = set.xmax * kC10;

    // Zeroed, so that the second flag of a pair stays 0 in the one-flag layout. read_pair_count
    // has already kept ipp within kMaxPairs, the size of this array.
    int flags[kMaxPairs][2] = {};
    long long nump = 1;  // the flags are summed as read, then checked
    for (int k = 1; k <= ipp; ++k) {
        float z1 = 0.0f;
        float z2 = 0.0f;
        int* f = flags[k - 1];
        if (lay.count == 2) {
            in.values(z1, z2, f[0], f[1]);
        } else {
            in.values(z1, z2, f[0]);
        }
        rec.intervals->z1[k - 1] = natural_bound(z1);
        rec.intervals->z2[k - 1] = natural_bound(z2);
        // The 2 stands for the two amplitudes of a pair, the starting 1 for TC. Two pairs with
        // flags 1 1 and 1 0 give 1 + 4 + 3 = 8. The sum is widened before adding, so large flags
        // cannot overflow an int.
        nump += lay.count == 2 ? static_cast<long long>(f[0]) + f[1] + 2 : static_cast<long long>(f[0]) + 2;
    }
    // The total is checked before the single flags, so a flag of 200 is reported as too large a
    // Nump; a negative or slightly too large flag passes here and is named by the loop below.
    check_count(out, in, CountLimit{"Nump", "Nump", kMaxFitted, std::string(" (") + lay.counted + ")"}, nump);
    for (int k = 1; k <= ipp; ++k) {
        for (int j = 0; j < lay.count; ++j) {
            const int f = flags[k - 1][j];
            if (f < 0 || f > lay.max) {
                throw InputError(in.name() + ": " + lay.names[j] + "(" + std::to_string(k) +
                                 ") = " + std::to_string(f) + " is not a fit flag " + lay.allowed);
            }
        }
    }
    // With the flags in range, each pair adds at most 4 in either layout, so the value fits an int
    // easily.
    set.nump = static_cast<int>(nump);

    bool fit_position[kMaxPairs] = {};
    bool fit_damping[kMaxPairs] = {};
    for (int k = 0; k < ipp; ++k) {
        fit_position[k] = flags[k][0] > 0;
        // In the one-flag layout 1 frees the position alone and 2 the position and the damping, so
        // a damping is not fitted there without its position.
        fit_damping[k] = stage.flags == PairFlags::RhoXi ? flags[k][1] == 1 : flags[k][0] == 2;
    }
    build_code_list(ipp, fit_position, fit_damping, rec.codes->ifpar);
    print_code_list(out, " Ifpar0 ", set.nump, rec.codes->ifpar);
}

// The curve with its abscissae made natural, the old modes subtracted, the
// window chosen, checked and printed.
void read_curve_and_window(const NPairStage& stage, RunInputs& in, const NPairRecords& rec, NPairSettings& set,
                           Output& out) {
    Data2bf& d = *rec.curve;
    set.npts = read_curve(in.data, CurveCount{0, kMaxPoints, CountWording::Holds, nullptr}, d.x, d.y);
    for (int i = 0; i < set.npts; ++i) d.x[i] = d.x[i] * kC10;
    // The abscissae must be natural logarithms by now, as the mode positions are compared with
    // them directly. The window is chosen later, so the printed ordinates are those after the
    // subtraction.
    subtract_modes(in.modes, set.npts, d.x, d.y, out);
    int i1 = 0;
    int i2 = 0;
    choose_window(set.npts, d.x, set.xmin, set.xmax, i1, i2);
    check_window_bounds(WindowNames{"id.dat", "input.idn", "XMIN", "XMAX", AbscissaUnit::Log10}, d.x, set.xmin,
                        set.xmax, i1, i2, set.npts);
    // Checked before the window is stored, so the record does not receive an empty window or one
    // beyond the program's reach. Points 5 to 24 are then stored with a length of 20.
    check_window("input.idn", i1, i2, stage.last_window_point, stage.program);
    *rec.window = IData{i1, i2, i2 - i1 + 1};
    print_window(out, i1, i2, d.x, d.y);
}

// SIG = 1 over the window; the amplitudes zero unless read; positions
// mid-interval and dampings 1 when the start comes from the intervals.
void set_common_start_values(const NPairRecords& rec, const NPairSettings& set) {
    for (int i = rec.window->i1; i <= rec.window->i2; ++i) rec.curve->sig[i - 1] = 1.0;
    const int ipp = *rec.ipp;
    // IFLAG = 1 supplies positions and dampings but no amplitudes, so these start from zero here;
    // with IFLAG = 2 the amplitudes already read must survive.
    if (set.iflag <= 1) {
        for (int j = 0; j < 2 * ipp; ++j) rec.tq[j] = 0.0;
    }
    if (set.iflag == 0) {
        for (int k = 0; k < ipp; ++k) {
            // Both bounds are widened first, so the sum is not rounded to single precision;
            // natural bounds 2 and 3 start the position at 2.5.
            rec.trho[k] = (static_cast<double>(rec.intervals->z1[k]) + static_cast<double>(rec.intervals->z2[k])) * 0.5;
            rec.txi[k] = 1.0;
        }
    }
}

}  // namespace

int read_pair_count(ListReader& in, Output& out) {
    int ipp = 0;
    in.values(ipp);
    check_count(out, in, CountLimit{"IPP", "IPP", kMaxPairs, " (the number of pole pairs)"}, ipp);
    // Zero is accepted: the loops over pairs then do nothing and Nump is 1, for TC alone.
    if (ipp < 0) {
        throw InputError(in.name() + ": the number of pole pairs IPP is below zero (" + std::to_string(ipp) +
                         ", at least 0)");
    }
    return ipp;
}

float natural_bound(float z) { return to_single(kC10 * static_cast<double>(z)); }

void check_window(const std::string& file, int i1, int i2, int last_allowed, const char* program) {
    // A window of one point, with i1 equal to i2, passes.
    if (i2 < i1) {
        throw InputError(file + ": the fit window XMIN..XMAX holds no point of id.dat (first " + std::to_string(i1) +
                         ", last " + std::to_string(i2) + ")");
    }
    if (i2 > last_allowed) {
        throw InputError(file + ": the fit window ends at point " + std::to_string(i2) + " of id.dat, but " + program +
                         " fits at most the first " + std::to_string(last_allowed) +
                         " points of the curve (lower XMAX)");
    }
}

void print_code_list(Output& out, const char* label, int count, const int* codes) {
    std::vector<Item> items;
    items.reserve(kMaxCodes + 2);
    items.emplace_back(label);
    items.emplace_back(count);
    // Prints the whole array, not just the entries in use, so codes must hold kMaxCodes readable
    // values whatever count is.
    for (int p = 0; p < kMaxCodes; ++p) items.emplace_back(codes[p]);
    out.list(items);
}

void read_first_approximation(int iflag, int ipp, double* trho, double* txi, double* tq, Output& out) {
    if (iflag == 1) {
        ListReader f = ListReader::open("fstappr.idn", Opening::MayExist);
        // Each array is one read statement and so starts on a fresh record, though it may run over
        // several. A file just created empty fails here with InputError.
        f.read(trho, ipp);
        f.read(txi, ipp);
        f.close();
    } else if (iflag == 2) {
        ListReader f = ListReader::open("resu.idn", Opening::MayExist);
        f.read(trho, ipp);
        f.read(txi, ipp);
        std::vector<Item> items;
        items.emplace_back("(TRHO(K),TXI(K),K=1,IPP) ");
        for (int k = 0; k < ipp; ++k) {
            items.emplace_back(trho[k]);
            items.emplace_back(txi[k]);
        }
        out.list(items);
        // Two amplitudes for each pair, read last because they follow the positions and dampings
        // in the file.
        f.read(tq, 2 * ipp);
        out.list({Item("(TQ(J),J=1,2*IPP) ")}, first(tq, 2 * ipp));
        f.close();
    }
}

NPairSettings read_npair_input(const NPairStage& stage, const NPairRecords& rec, Output& out) {
    NPairSettings set;
    RunInputs in = open_inputs("input.idn", "id.dat");
    read_settings(stage, in.settings, rec, set, out);
    // IFLAG follows the pair records in the settings file, so it can be read only after
    // read_settings has consumed them.
    in.settings.values(set.iflag);
    out.list({Item(" IFLAG "), Item(set.iflag)});
    read_first_approximation(set.iflag, *rec.ipp, rec.trho, rec.txi, rec.tq, out);
    read_curve_and_window(stage, in, rec, set, out);
    in.close();
    write_header(kNPairStyle, set.npts, set.nump, set.xmin, set.xmax);
    // Needs the stored window and intervals, and must know IFLAG so as not to overwrite start
    // values read from a file.
    set_common_start_values(rec, set);
    return set;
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

void write_results(const NPairResults& r) {
    Results res;
    res.fpar = first(r.fpar, r.nump);
    res.covariance_rows = r.covariance_rows;
    res.covariance = r.covariance;
    // A view, not a copy, so v must be set by the program and outlive the writing. A window from 5
    // to 24 starts at v + 4 and spans 20 values.
    res.residuals = std::span<const double>(r.v + (r.i1 - 1), static_cast<std::size_t>(r.i2 - r.i1 + 1));
    res.labelled = {{first(r.trho, r.ipp), "    rho"},
                    {first(r.txi, r.ipp), "    xi"},
                    {first(r.tq, 2 * r.ipp), "    amplitudes "}};
    write_result_files(kNPairStyle, ".idn", res);
}

std::vector<std::string> npair_names(const char* amplitude, int ipp, const int* codes, int nump) {
    std::vector<std::string> names;
    for (int p = 0; p < nump - 1; ++p) {
        const int c = codes[p];
        // Codes number the amplitudes first, then the positions, then the dampings. With ipp = 3,
        // code 5 is amplitude 5, code 8 is TRHO(2) and code 10 is TXI(1).
        if (c <= 2 * ipp) {
            names.push_back(std::string(amplitude) + "(" + std::to_string(c) + ")");
        } else if (c <= 3 * ipp) {
            names.push_back("TRHO(" + std::to_string(c - 2 * ipp) + ")");
        } else {
            names.push_back("TXI(" + std::to_string(c - 3 * ipp) + ")");
        }
    }
    names.emplace_back("TC");
    return names;
}

void write_npair_summary(const NPairStage& stage, const NPairResults& r) {
    SummaryInput in{.program = stage.program,
                    .covariance_file = "covar.idn",
                    .names = npair_names(stage.amplitude, r.ipp, r.codes, r.nump),
                    .points = r.i2 - r.i1 + 1,
                    .window = {r.i1, r.i2},
                    .run = r.run,
                    .extra = [&r](nlohmann::ordered_json& j) {
                        // Made an array explicitly, so that a run with no pairs writes an empty
                        // list rather than null.
                        nlohmann::ordered_json pairs = nlohmann::ordered_json::array();
                        for (int k = 0; k < r.ipp; ++k) pairs.push_back({{"TRHO", r.trho[k]}, {"TXI", r.txi[k]}});
                        j["pairs"] = pairs;
                        j["amplitudes"] = std::vector<double>(r.tq, r.tq + 2 * r.ipp);
                    }};
    write_summary(in);
}

}  // namespace pf
