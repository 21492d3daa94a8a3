// One curve identified by the command: the library's stages, then the
// classic steps in their folders (or, with --starts-only, the in-process
// answer), then the verdict.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "classic.h"
#include "curve.h"
#include "errors.h"
#include "identification.h"
#include "known.h"
#include "options.h"

namespace polident {

// The exit status of a curve not identified.
inline constexpr int kStatusNotIdentified = pf::kStatusNotConverged;

struct Settings {
    int pairs = 0;                 // 0: chosen by polident
    int poles = -1;                // -1: chosen by polident
    std::optional<double> lo, hi;  // window in s
    ident::Weights weights = ident::Weights::Column;
    // PNG plots: Auto draws them when gnuplot is on the PATH, one curve is
    // given and standard output is a terminal; Always with --plots; Never
    // with --no-plots (no plot files at all).
    enum class Plots { Auto, Always, Never } plots = Plots::Auto;
    bool starts_only = false;  // no classic step: the in-process fit is the answer
    bool pairs_first = false;  // each pair by polfit2 (the others subtracted) before the joint fit
    int threads = 1;           // the threads of the in-process identification of one curve
};

// An identification and the command's status for it.
struct Result : ident::Identification {
    int status = 0;  // pf::kStatusOk identified, kStatusNotIdentified, pf::kStatusOutput output failure
};

using Progress = std::function<void(const std::string& step, const std::string& verdict)>;

// Identifies the curve; every step in dir/steps. Throws ident::InputError
// for input the identification refuses (the message names no file: the
// caller adds the curve's), pf::OutputError when a file cannot be written.
Result identify_curve(const Curve& curve, const std::vector<ident::KnownMode>& known, const Settings& settings,
                      const Programs& programs, const std::string& dir, const Progress& progress);

}  // namespace polident
