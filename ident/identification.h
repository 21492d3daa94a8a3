// What an identification gives: the modes with their values and standard
// errors, the constant, the fit's figures, the counts tried, the verdict
// and its reasons. A plain value: it holds numbers and texts only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "known.h"

namespace ident {

enum class Verdict { Identified, NotIdentified };

// "identified" or "not identified".
const char* verdict_words(Verdict v);

// One pair of complex poles, in the abscissa's own unit: position s_k,
// rho = ln s_k.
struct PairResult {
    double position = 0, rho = 0, xi = 0, a = 0, b = 0;
    std::optional<double> position_stderr, rho_stderr, xi_stderr, a_stderr, b_stderr;
};

// One real pole, a / (1 + s/s_r), in the abscissa's own unit: position
// s_r, rho = ln s_r.
struct PoleResult {
    double position = 0, rho = 0, a = 0;
    std::optional<double> position_stderr, rho_stderr, a_stderr;
};

// An out-of-band term: what modes below ("lower") or above ("upper") the
// fitted points leave in them. Either a linear term (form "s_lo/s":
// amplitude * s_lo / s, or "s/s_hi": amplitude * s / s_hi; s_lo and s_hi
// the smallest and largest abscissa fitted, `at`), or a pair or real pole
// fitted beyond the points (form "pair" or "real pole", its values in
// `pair` or `pole`). Never a mode. The drift term (kind "drift", form
// "log10(s/s_lo)": amplitude * log10(s / s_lo), the amplitude a drift
// across one decade) is reported with them.
struct TermResult {
    std::string kind;  // "lower", "upper" or "drift"
    std::string form;  // "s_lo/s", "s/s_hi", "pair", "real pole", "log10(s/s_lo)"
    double amplitude = 0;
    std::optional<double> amplitude_stderr;
    double at = 0;
    std::optional<PairResult> pair;
    std::optional<PoleResult> pole;
};

// A mode of a model tried: a pair or a real pole, and whether it stood
// (the model before it held a mode of its kind within 1 % in position and,
// for pairs, 5 % in damping).
struct TrialMode {
    bool pair = true;
    double position = 0, xi = 0;  // the abscissa's unit; xi of pairs
    bool stable = false;
};

// One model tried while choosing: its in-process fit.
struct CountTrial {
    int pairs = 0, poles = 0;
    bool lower = false, upper = false;  // the out-of-band terms
    bool drift = false;                 // the drift term
    std::string added;                  // what it added to the model before it ("a pair", ...)
    bool road = false;                  // taken: on the road to the model chosen
    double chi2 = 0, reduced_chi2 = 0, bic = 0;
    std::vector<double> positions, dampings;  // of its pairs, the abscissa's unit
    std::vector<TrialMode> modes;             // every mode, by position: the stability chart
};

// A point far outside the fit, left out of it.
struct Outlier {
    int index = 0;  // in the curve sorted by abscissa
    double s = 0, y = 0, deviations = 0;
};

// A run of a classic program that gave values (filled by the command that
// runs them; the library runs none).
struct StepRecord {
    std::string name;  // "01-polfitn0-joint"
    std::string program;
    int status = 0;
    std::string verdict;  // the run's own verdict
    std::vector<std::string> reasons;
    std::vector<double> chi2;
};

struct Identification {
    std::string curve;                // the curve's name, when it has one
    std::string layout;               // how it was given ("arrays", or the file's layout)
    int points_read = 0, points = 0;  // given, fitted (after window, thinning and outliers)
    bool thinned = false;
    double s0_log10 = 0;  // the fit's scaled abscissa: s / 10^s0_log10
    std::vector<PairResult> pairs;
    std::vector<PoleResult> poles;
    std::vector<TermResult> out_of_band;
    std::string weights = "none";  // how the points were weighted: "none", "column" (1/sigma), "relative" (1/|y|)
    double constant = 0;
    std::optional<double> constant_stderr;
    double chi2 = 0;  // weighted when the points are: the sum of ((y - model)/sigma)^2
    std::optional<double> reduced_chi2;
    double noise = 0;        // the noise the tests use: the estimate from the curve, at least the floor
                             // (weighted: the factor of sigma)
    double noise_floor = 0;  // what the digits of the data and of the results files leave of an exact curve
    double runs_z = 0;
    std::vector<Outlier> outliers;
    std::string pairs_chosen_by;  // "given", "noise level" or "BIC"
    std::string count_reason;
    std::vector<CountTrial> trials;
    std::vector<StepRecord> steps;
    std::vector<KnownMode> known;
    std::vector<std::string> notes;  // what the reader should know (thinning, order)
    Verdict verdict = Verdict::NotIdentified;
    std::vector<std::string> reasons;
    // The fitted points and the model there; each pair's, then each pole's
    // contribution, then the out-of-band terms' (together).
    std::vector<double> s, y, model, sigma;
    std::vector<std::vector<double>> contributions;
    std::vector<double> out_of_band_contribution;
};

// The model of the identification (modes, terms, known modes, constant) at the
// abscissae s.
std::vector<double> model_at(const Identification& id, const std::vector<double>& s);

// One out-of-band or drift term at the abscissa s.
double term_at(const TermResult& t, double s);

}  // namespace ident
