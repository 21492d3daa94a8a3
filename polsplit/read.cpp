// The arguments, and the run's files: its summary, its covariance, polfitn's
// curve and the mode list.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "constants.h"
#include "curve_window.h"
#include "errors.h"
#include "fitstate.h"
#include "input_file.h"
#include "listread.h"
#include "modes_file.h"
#include "polsplit.h"
#include "text.h"

namespace polsplit {
namespace {

using pf::InputError;

// A curve of 400 points is a few KiB.
constexpr std::size_t kMaxCurveBytes = 16u << 20;

// The order matters: choose_program uses 0 for polfitn and 1 for polfitn0, and finds the other one
// as 1 - last.
const char* const kNPairPrograms[] = {"polfitn", "polfitn0"};
// Looked for only when neither N-pair summary exists, to name in the message what the folder does
// hold; the first one found is named.
const char* const kOtherPrograms[] = {"polfit2", "polfit2e", "polfit1"};

std::string in_dir(const std::string& dir) {
    return dir == "." ? std::string("the current directory") : "\"" + dir + "\"";
}

// Any failure of stat gives nullopt, not just a missing file. Symbolic links are followed, so the
// time and type are those of the target.
std::optional<struct stat> stat_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
}

// Strictly newer: the seconds decide, and the nanoseconds only when the seconds are equal. Two
// equal times give false both ways round, which is how choose_program recognises a tie.
bool newer(const struct stat& a, const struct stat& b) {
    return a.st_mtim.tv_sec != b.st_mtim.tv_sec ? a.st_mtim.tv_sec > b.st_mtim.tv_sec
                                                : a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

// Which N-pair program ran last in dir: the one of the newer summary.
void choose_program(const std::string& dir, Run& run) {
    std::optional<struct stat> st[2];
    for (int p = 0; p < 2; ++p) st[p] = stat_of(dir + "/" + kNPairPrograms[p] + ".json");
    if (!st[0] && !st[1]) {
        for (const char* other : kOtherPrograms)
            if (stat_of(dir + "/" + other + ".json"))
                throw InputError(in_dir(dir) + " holds the result of " + other + " (" + other +
                                 ".json), not of polfitn or polfitn0: polsplit splits the joint numerator TQ "
                                 "of an N-pair run" +
                                 (std::string(other) == "polfit2"
                                      ? "; polfit2's resu.id2 already holds a and b (its four records follow a "
                                        "record holding 2 in modes.id)"
                                      : ""));
        throw InputError(in_dir(dir) +
                         " holds no result of polfitn or polfitn0 (polfitn.json or polfitn0.json, which a run "
                         "writes after its result files): run polfitn or polfitn0 there first");
    }
    int last = st[0] ? 0 : 1;
    if (st[0] && st[1]) {
        // On a tie a guess could join one program's summary to the other's covariance, as both
        // runs use the name covar.idn, so the run is refused.
        if (!newer(*st[0], *st[1]) && !newer(*st[1], *st[0]))
            throw InputError(in_dir(dir) +
                             " holds polfitn.json and polfitn0.json of the same time: which run was last, whose "
                             "covar.idn is there, cannot be told; move the other summary away");
        last = newer(*st[0], *st[1]) ? 0 : 1;
        run.older_summary = std::string(kNPairPrograms[1 - last]) + ".json";
    }
    run.program = kNPairPrograms[last];
}

// The index j of a name "<prefix>(j)" (0 when it is not one).
int index_in(const std::string& name, const std::string& prefix) {
    // The shortest match is the prefix, a bracket, one digit and a bracket, such as TQ(7) with 5
    // characters. The bracket is compared along with the prefix, so TQP(1) is not taken for a TQ.
    if (name.size() < prefix.size() + 3 || name.compare(0, prefix.size() + 1, prefix + "(") != 0 || name.back() != ')')
        return 0;
    int j = 0;
    for (std::size_t c = prefix.size() + 1; c + 1 < name.size(); ++c) {
        // The bound is tested before the next digit is added, so j cannot pass 10 x 1000 + 9 =
        // 10009 and a long run of digits cannot overflow. An index of 0 also returns 0 and so
        // counts as no match.
        if (name[c] < '0' || name[c] > '9' || j > 1000) return 0;
        j = 10 * j + (name[c] - '0');
    }
    return j;
}

// Where the fit vector holds each pair's values: the amplitudes 1..2K first,
// then positions and dampings in any order, TC last; the held ones from the
// summary's pairs.
polident::PairSlots slots_of(const Run& run, const std::string& where) {
    const auto& s = run.summary;
    const std::size_t k = s.pairs.size(), n = s.parameters.size();
    const std::string amplitude = run.program == "polfitn" ? "TQP" : "TQ";
    auto bad = [&](const std::string& why) {
        return InputError(where + ": " + why + ": not the result of " + run.program + "; run " + run.program +
                          " again");
    };
    if (s.amplitudes.size() != 2 * k)
        throw bad(std::to_string(s.amplitudes.size()) + " amplitudes for " + std::to_string(k) + " pairs");
    // The size test comes first and also keeps back() from being called on an empty vector, since
    // 2K + 1 is at least 1.
    if (n < 2 * k + 1 || s.parameters.back().name != "TC") throw bad("its fit vector does not end with TC");
    polident::PairSlots slots;
    // An empty index means held: only positions and dampings found in the fit vector below receive
    // one, and report prints "held" for the rest.
    slots.rho.assign(k, std::nullopt);
    slots.xi.assign(k, std::nullopt);
    for (const auto& p : s.pairs) {
        slots.held_rho.push_back(p.trho);
        slots.held_xi.push_back(p.txi);
    }
    // The bound leaves out the last entry, already known to be TC. With K = 2, entries 0 to 3 must
    // be amplitudes 1 to 4 in order, and from entry 4 on come the fitted TRHO and TXI.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const std::string& name = s.parameters[i].name;
        if (i < 2 * k) {
            if (index_in(name, amplitude) != static_cast<int>(i + 1))
                throw bad("entry " + std::to_string(i + 1) + " of its fit vector is " + name + ", not " + amplitude +
                          "(" + std::to_string(i + 1) + ")");
            continue;
        }
        // At most one of the two is above 0. A name that is neither leaves pair at 0, which the
        // next test refuses.
        const int r = index_in(name, "TRHO"), x = index_in(name, "TXI");
        auto& slot = r > 0 ? slots.rho : slots.xi;
        const int pair = r > 0 ? r : x;
        // The range is tested before the slot is looked up, so pair - 1 is a valid index there. A
        // slot already filled means the same name twice.
        if (pair < 1 || pair > static_cast<int>(k) || slot[static_cast<std::size_t>(pair - 1)])
            throw bad("entry " + std::to_string(i + 1) + " of its fit vector, " + name +
                      ", is not a position or damping of its " + std::to_string(k) + " pairs");
        // Stores the 0-based place in the fit vector: TRHO(2) at i = 5 gives slots.rho[1] = 5.
        slot[static_cast<std::size_t>(pair - 1)] = i;
    }
    return slots;
}

// The window's log-abscissae of id.dat, as polfitn converted them.
PolfitnNorms norms_of(const Run& run) {
    const std::string file = run.dir + "/id.dat";
    const auto& window = run.summary.window;
    if (!window)
        throw InputError(run.dir + "/polfitn.json: the summary names no fit window: run polfitn again to write it");
    const int i1 = (*window)[0], i2 = (*window)[1];
    // The window counts points from 1 and includes both ends. It comes from a file and later sizes
    // x and drives the loops of PolfitnNorms, so it is checked before either use.
    if (i1 < 1 || i2 < i1 || i2 > pf::kMaxWindowEnd)
        throw InputError(run.dir + "/polfitn.json: its fit window, points " + std::to_string(i1) + " to " +
                         std::to_string(i2) + ", is not one of polfitn (within points 1 to 100): run polfitn again");
    std::string text;
    try {
        polident::read_regular_file(file, kMaxCurveBytes, "the curve polfitn fitted", [&](std::string_view p) {
            text.append(p);
            return true;
        });
    } catch (const std::runtime_error& e) {
        throw InputError(std::string(e.what()) +
                         " (polfitn's standard errors need the abscissae it fitted: run polsplit in the folder "
                         "of the run, or polfitn again)");
    }
    // Both arrays have room for kMaxPoints because read_curve fills them through bare pointers.
    // The ordinates are read but dropped: the norms need the abscissae alone.
    std::vector<double> x(pf::kMaxPoints), y(pf::kMaxPoints);
    auto in = pf::ListReader::fromText(file, std::move(text));
    const int npts =
        pf::read_curve(in, pf::CurveCount{0, pf::kMaxPoints, pf::CountWording::Holds, nullptr}, x.data(), y.data());
    // A longer curve passes, since points after i2 are cut off below; whether the points
    // themselves are the run's is left to check_curve.
    if (npts < i2)
        throw InputError(file + ": " + std::to_string(npts) + " points, but polfitn's window ends at point " +
                         std::to_string(i2) + ": not the curve of the run; run polfitn again");
    x.resize(static_cast<std::size_t>(i2));
    // Turns log10 s into ln s with the same single-precision ln 10 as the run. The exact constant
    // would shift x by about 3.2e-8 per decade, which could be enough to fail the 1e-9 comparison
    // in check_curve.
    for (double& v : x) v = v * pf::kC10;
    return PolfitnNorms(static_cast<int>(run.pairs()), i1, i2, x);
}

// polfitn's TQ from its fit vector over id.dat's window must be the TQ it
// wrote: else id.dat is not the curve it fitted.
void check_curve(const Run& run) {
    const std::size_t k = run.pairs();
    const auto tq = run.norms->tq(std::span<const double>(run.v.data(), 2 * k), polident::pair_poles(run.slots, run.v));
    for (std::size_t j = 0; j < 2 * k; ++j) {
        const double want = run.summary.amplitudes[j];
        const double big = std::max(std::fabs(want), std::fabs(tq[j]));
        // The tolerance is relative to the larger value: for 2.0 the two may differ by 2e-9. Two
        // zeros pass, and the negated comparison makes a NaN fail instead of slipping through.
        if (!(std::fabs(tq[j] - want) <= 1e-9 * big))
            throw InputError(run.dir + "/id.dat: not the curve polfitn fitted: over its window TQP(" +
                             std::to_string(j + 1) + ") gives TQ(" + std::to_string(j + 1) +
                             ") = " + polident::fmt(tq[j], 9) + ", where the run found " + polident::fmt(want, 9) +
                             " (id.dat changed since the run?): run polfitn again");
    }
}

bool all_finite(const std::vector<double>& v) {
    for (double x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

}  // namespace

Options parse_options(const std::vector<std::string>& args) {
    Options o;
    bool dir_given = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The next argument is taken as the file name whatever it looks like, even if it begins
        // with a dash. When --modes is repeated, the last name holds.
        if (a == "--modes") {
            if (i + 1 >= args.size()) throw InputError("--modes needs a file name (see --help)");
            o.modes = args[++i];
        } else if (a == "--force") {
            // A lone "-" is not an option here and is taken as a folder name.
            o.force = true;
        } else if (a.starts_with('-') && a != "-") {
            throw InputError("unknown option \"" + a +
                             "\" (usage: polsplit [--modes FILE [--force]] [DIR]; see --help)");
        } else if (dir_given) {
            throw InputError("unexpected argument \"" + a + "\": one folder at most (see --help)");
        } else {
            o.dir = a;
            dir_given = true;
        }
    }
    // Tested after the loop so that --force may stand before --modes.
    if (o.force && !o.modes) throw InputError("--force replaces the file of --modes FILE: give --modes too");
    if (o.modes && o.modes->empty()) throw InputError("--modes needs a file name (see --help)");
    return o;
}

// Each step rests on the one before: the program chosen names the summary, the summary gives the
// slots and the fit vector, and these are needed to check the covariance and the curve.
// Lower-level runtime errors are rethrown as pf::InputError with advice on what to run.
Run read_last_run(const std::string& dir, bool modes) {
    const auto st = stat_of(dir);
    if (!st) throw InputError(dir + ": " + std::strerror(errno) + ": give the folder of the run");
    if (!S_ISDIR(st->st_mode)) throw InputError(dir + ": not a folder: give the folder of the run");
    Run run;
    run.dir = dir;
    choose_program(dir, run);
    const std::string where = dir + "/" + run.program + ".json";
    try {
        run.summary = polident::read_summary(dir, run.program);
    } catch (const std::runtime_error& e) {
        throw InputError(std::string(e.what()) + ": run " + run.program + " again");
    }
    if (run.summary.program != run.program)
        throw InputError(where + ": the summary of \"" + run.summary.program + "\", not of " + run.program + ": run " +
                         run.program + " again");
    // The layout is checked before the values are used, so later code may rely on the amplitudes
    // being first, TC last and each slot index lying within v.
    run.slots = slots_of(run, where);
    // v keeps the order of the summary's parameters, so one slot index serves both.
    for (const auto& p : run.summary.parameters) run.v.push_back(p.value);
    const std::size_t n = run.v.size();
    // The matrix is square over the fit vector: two pairs with everything fitted give 4 + 2 + 2 +
    // 1 = 9 parameters and 81 numbers. The size is not tested when the run left no covariance.
    if (run.summary.covariance_known && run.summary.covariance.size() != n * n)
        throw InputError(dir + "/" + run.summary.covariance_file + ": " +
                         std::to_string(run.summary.covariance.size()) + " numbers, where the covariance of " +
                         run.program + "'s " + std::to_string(n) + " fitted parameters has " + std::to_string(n * n) +
                         ": not the run's covariance file; run " + run.program + " again");
    // Without pairs there is nothing to normalise, so id.dat is not needed and norms stays empty;
    // split_run returns before it would look at it.
    if (run.program == "polfitn" && run.pairs() > 0) {
        run.norms = norms_of(run);
        // A diverged run would fail the comparison and be blamed on id.dat; skipping it lets
        // split_run give the real reason.
        if (all_finite(run.v)) check_curve(run);
    }
    if (modes) {
        try {
            for (const auto& m : polident::read_modes(dir + "/modes.id")) {
                // Inactive modes are counted for the report but not kept, so they do not reach the
                // new list.
                if (m.mult > 0)
                    run.known.push_back(m);
                else
                    ++run.inactive;
            }
        } catch (const std::runtime_error& e) {
            throw InputError(std::string(e.what()) +
                             " (the run's mode list: the list written holds its known modes; run polsplit in the "
                             "folder of the run)");
        }
    }
    return run;
}

}  // namespace polsplit
