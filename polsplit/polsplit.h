// polsplit: each pair's amplitudes a and b from the last polfitn or polfitn0
// run of a folder, with their standard errors, and a mode list of them.
//
// Both programs hold the sum of their IPP pairs as one numerator over the
// product of the pairs' denominators. polfitn0's numerator TQ is over
// P = prod (u_k^2 + 2 TXI(k) u_k + 1), u_k = s / s_k, and splits at once into
// partial fractions (a_k u_k + b_k) / (u_k^2 + 2 TXI(k) u_k + 1). polfitn's
// denominator carries a factor exp(TRHO(k)) a pair, so its TQ is polfitn0's
// times exp(TRHO(1) + ... + TRHO(IPP)); and its fit vector holds the
// normalised amplitudes TQP(j) = sqrt(FN(j)) TQ(j), FN(j) the squared norm of
// basis function j over the fit window, which depends on the positions and
// dampings: its standard errors need the window's abscissae (id.dat).
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "known.h"
#include "output.h"
#include "run_summary.h"
#include "split.h"

namespace pf {
struct FitState;
}

namespace polsplit {

struct Options {
    std::string dir = ".";
    std::optional<std::string> modes;  // --modes FILE
    bool force = false;
};

// Reads the arguments; throws pf::InputError on a usage error.
Options parse_options(const std::vector<std::string>& args);

// polfitn's normalised amplitudes over its fit window: TQ(j) = TQP(j)/sqrt(FN(j)),
// FN computed as polfitn computes it, from the window's abscissae.
class PolfitnNorms {
public:
    // x: the log-abscissae X(1..i2) (ln s, as polfitn converts id.dat).
    PolfitnNorms(int pairs, int i1, int i2, const std::vector<double>& x);
    // polfitn's TQ(1..2K) for the normalised amplitudes TQP(1..2K) and the pairs' poles.
    std::vector<double> tq(std::span<const double> tqp, const std::vector<ident::Pair>& poles) const;

private:
    std::shared_ptr<pf::FitState> state_;
};

// The result of the last N-pair run of a folder.
struct Run {
    std::string dir;
    std::string program;        // "polfitn" or "polfitn0"
    std::string older_summary;  // the other N-pair program's summary, older, not read ("": none)
    polident::RunSummary summary;
    std::vector<double> v;  // the fit vector
    polident::PairSlots slots;
    std::optional<PolfitnNorms> norms;  // polfitn's
    // With --modes: the active modes of the run's modes.id, and how many inactive ones it held.
    std::vector<ident::KnownMode> known;
    int inactive = 0;

    std::size_t pairs() const { return slots.pairs(); }
};

// Finds and reads the last polfitn or polfitn0 run of dir (the newer of
// polfitn.json and polfitn0.json), its covariance file, for polfitn the
// window's abscissae of id.dat, and with `modes` its modes.id. Throws
// pf::InputError with what to run when a file is missing, unreadable or not
// of that run.
Run read_last_run(const std::string& dir, bool modes);

// polfitn's pairs of a fit vector: TQ from TQP over the window, then
// polfitn0's numerator TQ exp(-(TRHO(1) + ... + TRHO(IPP))), split.
polident::PairsOf polfitn_pairs(const polident::PairSlots& slots, const PolfitnNorms& norms);

struct Split {
    bool done = false;  // the values split (else `why` says why not)
    std::string why;
    polident::SplitPairs pairs;
};

// The split of the run's fit vector, with the standard errors of a and b.
Split split_run(const Run& run);

// The mode list: the run's known active modes, then every pair as a
// multiplicity-2 entry.
std::string modes_text(const Run& run, const Split& split);

// Writes text to path whole or not at all: a temporary beside it, renamed
// into place. An existing name is replaced only with `replace`, and only a
// regular file or a symbolic link (the link itself); never a folder, a name
// ending in ".", ".." or "/", nor the file `protect` names (by any name).
// Throws pf::OutputError saying what is wrong.
void write_whole(const std::string& path, std::string_view text, bool replace, const std::string& protect);

// The table on `out`, the warnings on standard error; returns the exit
// status: 0, or 4 when the run did not converge or its values do not split.
int report(const Run& run, const Split& split, const Options& options, pf::Output& out);

}  // namespace polsplit
