#include "identify.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <numbers>
#include <numeric>
#include <stdexcept>

#include "constants.h"
#include "errors.h"
#include "text.h"

namespace polident {
namespace {

constexpr double kLn10 = std::numbers::ln10;
// pf::kC10, ln 10 rounded to single precision: the classic programs turn
// log10 s into their log-abscissa t with it, so the steps' positions are on
// that scale. pf::kMaxPoints: the points polfitn0's curve arrays hold.
using pf::kC10;
// Each run of the joint step is one iteration from the last run's result:
// the in-process values are already at the optimum, and a run's trace and
// files take most of its time. After polfit2 runs (--pairs-first) the
// start is not the joint optimum: five iterations.
constexpr int kJointIterations = 1, kJointIterationsAfterPairs = 5;
// Runs of the joint step until its results file no longer changes; after a
// run that repeats an earlier results file (a cycle in the last digits) the
// runs take four times the iterations (at most kMaxJointIterations).
constexpr int kJointRuns = 8, kMaxJointIterations = 16;
constexpr double kNoiseFactor = 1.5;  // reduced CHI2 at most this times the noise variance
constexpr double kBicMargin = 10;     // one more pair must lower the BIC by this much
constexpr double kRunsLimit = -4;     // residual sign runs, in standard deviations
constexpr double kMaxRelPosition = 0.05, kMaxRelDamping = 0.3;
constexpr int kMaxPairs = 8;  // the largest count tried when choosing
// A point further from a fit than this many noise deviations is an
// outlier, when there are at most max(kMinOutliers, M / kPointsPerOutlier)
// such points (more are a misfit, not outliers).
constexpr double kOutlierSigmas = 6;
constexpr std::size_t kMinOutliers = 2, kPointsPerOutlier = 50;
// The largest |t - rho| for which a mode's terms can be computed: cosh and
// exp of it stay finite.
constexpr double kMaxTermArgument = 700;

// The term depends only on the ratio s / exp(rho), so s and m.rho may be on either scale as long
// as both are on the same one. The sign of mult is ignored here; callers leave out modes with mult
// <= 0. Example: mult 1, a = 2 and s = exp(rho) give u = 1 and a term of 1.
double known_term(const KnownMode& m, double s) {
    const double u = s / std::exp(m.rho);
    if (std::abs(m.mult) == 1) return m.a / (u + 1);
    return (m.a * u + m.b) / (u * u + 2 * m.xi * u + 1);
}

// Indices of at most `cap` points spread evenly in log s.
std::vector<std::size_t> thin(const std::vector<double>& s, std::size_t cap) {
    // Needs s positive and increasing, and cap at least 2, because cap - 1 divides below. Example:
    // s = 1, 2, 10, 90, 100 with cap 3 has the targets 1, 10 and 100, and gives the indices 0, 2
    // and 4.
    std::vector<std::size_t> idx;
    const double lo = std::log(s.front()), hi = std::log(s.back());
    // j is kept from one target to the next and only moves forward, so the indices come out
    // increasing and the curve is walked once. The loop's <= lets j step over equal abscissae;
    // with < it would stop at the first two equal points for good.
    std::size_t j = 0;
    for (std::size_t t = 0; t < cap; ++t) {
        const double target = lo + (hi - lo) * static_cast<double>(t) / static_cast<double>(cap - 1);
        while (j + 1 < s.size() && std::fabs(std::log(s[j + 1]) - target) <= std::fabs(std::log(s[j]) - target)) ++j;
        // Where points are sparse, several targets share the same nearest point. It is taken once,
        // so the result can be shorter than cap.
        if (idx.empty() || idx.back() != j) idx.push_back(j);
    }
    return idx;
}

// The two-digit number makes the step folders sort in the order they were run, as in
// 01-polfit2-pair1, 02-polfit2-pair2, 03-polfitn0-joint.
std::string step_name(int n, const std::string& program, const std::string& what) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return std::string(buf) + "-" + program + "-" + what;
}

// The mode list of a step: the known modes, then the given pairs, all on
// the steps' scale.
std::string step_modes(const std::vector<KnownMode>& known, const std::vector<Pair>& pairs) {
    return modes_text(known, pairs, "number of entries (rho of s/S0)",
                      [](std::size_t) { return std::string("another pair, subtracted"); });
}

// The inputs of a polfitn0 run on the scaled curve, started (IFLAG = 2)
// from the positions, dampings and numerator TQ of resu.idn.
std::vector<StepFile> polfitn0_inputs(const std::vector<double>& x10, const std::vector<double>& y,
                                      const std::vector<Pair>& start, const std::vector<KnownMode>& known, int niter) {
    std::string idn = std::to_string(start.size()) + "            IPP: pairs of poles\n";
    idn += std::to_string(niter) + "            NITER\n";
    // The range is widened by 0.01 decade at each end, so that the first and last points lie
    // inside it and not on its edge.
    idn += num(x10.front() - 0.01) + " " + num(x10.back() + 0.01) + "   XMIN XMAX: the whole curve (log10 of s/S0)\n";
    for (std::size_t k = 0; k < start.size(); ++k) {
        // The interval is in log10 while lw is a natural logarithm: lw = 4.60517 gives c = 2 and
        // the interval 1.5 to 2.5. The tiny difference between kLn10 and kC10 does not matter for
        // a width of one decade.
        const double c = start[k].lw / kLn10;
        idn += num(c - 0.5) + " " + num(c + 0.5) + " 2   pair " + std::to_string(k + 1) +
               ": position interval (log10 of s/S0), position and damping fitted\n";
    }
    idn += "2            IFLAG: start values from resu.idn\n";
    // Nine digits, as polfitn0 writes them: a start at its optimum is then
    // already a run that gives the same files again.
    std::string resu;
    // The order is fixed: k positions, k dampings, then the numerator. identify reads these
    // numbers back, expects 4k finite ones, and compares them with what the program leaves in the
    // same file.
    for (const auto& p : start) resu += fmt(p.lw, 9) + " ";
    resu += "   rho\n";
    for (const auto& p : start) resu += fmt(p.xi, 9) + " ";
    resu += "   xi\n";
    for (double q : amplitudes_to_tq(start)) resu += fmt(q, 9) + " ";
    resu += "   amplitudes\n";
    std::string dat = std::to_string(x10.size()) + "   Nombre de points\n";
    for (std::size_t i = 0; i < x10.size(); ++i) dat += num(x10[i]) + " " + num(y[i]) + "\n";
    // No pairs are listed, because the joint run fits them all; only the known modes are to be
    // subtracted.
    const std::string modes = step_modes(known, {});
    // start.resu.idn keeps the start values: resu.idn is replaced by each run.
    return {{"input.idn", idn}, {"resu.idn", resu}, {"id.dat", dat}, {"modes.id", modes}, {"start.resu.idn", resu}};
}

// The inputs of a polfit2 run on one pair: the points within 1.2 decades of
// it, the other pairs subtracted, started (IFLAG = 1) from its position and
// damping; the program sets the amplitudes and the constant from the curve.
std::vector<StepFile> polfit2_inputs(const std::vector<double>& w, const std::vector<double>& y, const Pair& pair,
                                     const std::vector<Pair>& others, const std::vector<KnownMode>& known) {
    // The limits are natural logarithms, and w must be increasing for the ends to be its range.
    // Example: a pair at lw = 0 on a curve from 0.1 to 100 gets max(-2.76, -2.30) = -2.30 and
    // min(2.76, 4.61) = 2.76.
    const double lo = std::max(pair.lw - 1.2 * kLn10, std::log(w.front()));
    const double hi = std::min(pair.lw + 1.2 * kLn10, std::log(w.back()));
    std::string id2 = "5            Nump: fit TA, TB, TC, TRHO and TXI\n10           NITER\n";
    id2 += num(lo) + "   XMIN (ln of s/S0)\n" + num(hi) +
           "   XMAX\n1            IFLAG: start TRHO, TXI from fstappr.id2\n";
    const std::string fst = num(pair.lw) + "   TRHO\n" + num(pair.xi) + "   TXI\n";
    // The whole curve is written; only XMIN and XMAX in input.id2 narrow the fit. Unlike id.dat,
    // which holds log10, the abscissa here is s/S0 itself.
    std::string cpl = std::to_string(w.size()) + "   npts (abscissa s/S0)\n";
    for (std::size_t i = 0; i < w.size(); ++i) cpl += num(w[i]) + " " + num(y[i]) + "\n";
    return {{"input.id2", id2}, {"fstappr.id2", fst}, {"cpl.dat", cpl}, {"modes.id", step_modes(known, others)}};
}

// This order is also the index layout that split_amplitudes and identify rely on: TQ from 0, TRHO
// from 2k, TXI from 3k and TC at 4k. For k = 2 that makes 9 names, with TRHO(1) at index 4, TXI(1)
// at 6 and TC at 8. A change here must be made there too.
std::vector<std::string> polfitn0_names(std::size_t k) {
    std::vector<std::string> names;
    for (std::size_t j = 1; j <= 2 * k; ++j) names.push_back("TQ(" + std::to_string(j) + ")");
    for (std::size_t j = 1; j <= k; ++j) names.push_back("TRHO(" + std::to_string(j) + ")");
    for (std::size_t j = 1; j <= k; ++j) names.push_back("TXI(" + std::to_string(j) + ")");
    names.push_back("TC");
    return names;
}

// a and b of every pair, and their standard errors through the split of TQ.
void split_amplitudes(const RunSummary& run, std::size_t k, std::vector<Pair>& pairs,
                      std::vector<std::optional<double>>& a_se, std::vector<std::optional<double>>& b_se) {
    // run.parameters must hold at least these entries in this order; values are taken by index,
    // not looked up by name.
    const auto names = polfitn0_names(k);
    const std::size_t n = names.size();
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = run.parameters[i].value;
    // Builds the pairs from a full parameter vector. It is a function of p alone so that the
    // Jacobian below can call it again with shifted parameters.
    auto split = [&](const std::vector<double>& p, std::vector<Pair>& out) {
        out.assign(k, Pair{});
        for (std::size_t j = 0; j < k; ++j) {
            out[j].lw = p[2 * k + j];
            out[j].xi = p[3 * k + j];
        }
        return tq_to_amplitudes(std::span<const double>(p.data(), 2 * k), out);
    };
    // identify catches this and returns "not identified" with the message as the reason.
    if (!split(v, pairs)) throw std::runtime_error("the pairs do not split: two pairs coincide");
    a_se.assign(k, std::nullopt);
    b_se.assign(k, std::nullopt);
    // The amplitudes are already set at this point. Without a covariance of the right size or a
    // reduced CHI2, they are returned with empty errors.
    if (run.covariance.size() != n * n || !run.reduced_chi2) return;
    // Jacobian of (a_j, b_j) over the fit vector by central differences.
    std::vector<double> jac(2 * k * n, 0.0);
    // The last parameter, TC, is left out: split does not use it, so its column of the Jacobian
    // stays zero.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double var = run.covariance[i * n + i] * *run.reduced_chi2;
        // The step is a thousandth of the parameter's standard error, but not below 1e-7 of its
        // value, where rounding would spoil the difference. Example: value 2 and variance 0.0004
        // give max(2e-7, 2e-5) = 2e-5. The inner max keeps a negative variance out of the square
        // root.
        const double h = std::max(1e-7 * std::fabs(v[i]), 1e-3 * std::sqrt(std::max(var, 0.0)));
        // A zero parameter with zero variance gives h = 0, and the divisions below would fail. Its
        // column stays zero; the test is written so that a NaN step is skipped as well.
        if (!(h > 0)) continue;
        auto up = v, dn = v;
        up[i] += h;
        dn[i] -= h;
        std::vector<Pair> pu, pd;
        // If a shifted vector does not split, the function ends with every error still empty,
        // since they are only filled after the whole Jacobian is known.
        if (!split(up, pu) || !split(dn, pd)) return;
        for (std::size_t j = 0; j < k; ++j) {
            jac[(2 * j) * n + i] = (pu[j].a - pd[j].a) / (2 * h);
            jac[(2 * j + 1) * n + i] = (pu[j].b - pd[j].b) / (2 * h);
        }
    }
    // The variance of each amplitude is its Jacobian row times the covariance times the row again,
    // scaled by the reduced CHI2. Even rows are a and odd rows b, so row 3 is b of the second
    // pair.
    for (std::size_t r = 0; r < 2 * k; ++r) {
        double s = 0;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t q = 0; q < n; ++q) s += jac[r * n + i] * run.covariance[i * n + q] * jac[r * n + q];
        s *= *run.reduced_chi2;
        // Rounding can leave a tiny negative variance, and bad input a NaN. Both fail this test,
        // and the error stays empty.
        if (s >= 0) (r % 2 == 0 ? a_se : b_se)[r / 2] = std::sqrt(s);
    }
}

}  // namespace

namespace {

// The points fitted: the curve's window, thinned to polfitn0's capacity,
// on the steps' scaled abscissa w = s / 10^c.
struct Points {
    std::vector<double> s, y;
    std::vector<std::size_t> index;  // of each point in the sorted curve
    double c = 0;
    std::vector<double> x10, w, lw;  // log10(s) - c; w = exp(x10 C10); ln w
    std::vector<double> ystrip;      // y less the known modes

    std::size_t size() const { return s.size(); }
    // The points but those listed (sorted indices into these points).
    Points without(const std::vector<std::size_t>& drop) const {
        Points p;
        p.c = c;
        std::size_t d = 0;
        for (std::size_t i = 0; i < size(); ++i) {
            if (d < drop.size() && drop[d] == i) {
                ++d;
                continue;
            }
            p.s.push_back(s[i]);
            p.y.push_back(y[i]);
            p.index.push_back(index[i]);
            p.x10.push_back(x10[i]);
            p.w.push_back(w[i]);
            p.lw.push_back(lw[i]);
            p.ystrip.push_back(ystrip[i]);
        }
        return p;
    }
};

// The window, the thinning and the scaled abscissae; the known modes
// checked against the points and subtracted. Throws std::invalid_argument
// for a window of too few points or a mode that cannot be computed there.
Points prepare(const Curve& curve, const std::vector<KnownMode>& known, const Settings& set, Identification& id) {
    Points p;
    for (std::size_t i = 0; i < curve.s.size(); ++i) {
        if (set.lo && curve.s[i] < *set.lo) continue;
        if (set.hi && curve.s[i] > *set.hi) continue;
        p.s.push_back(curve.s[i]);
        p.y.push_back(curve.y[i]);
        p.index.push_back(i);
    }
    if (p.size() < 8 || p.s.front() == p.s.back())
        throw std::invalid_argument(curve.file + ": the window holds " + std::to_string(p.size()) +
                                    " point(s) of distinct abscissae too few: at least 8 are needed");
    if (p.size() > static_cast<std::size_t>(pf::kMaxPoints)) {
        const auto idx = thin(p.s, pf::kMaxPoints);
        Points t;
        for (auto i : idx) {
            t.s.push_back(p.s[i]);
            t.y.push_back(p.y[i]);
            t.index.push_back(p.index[i]);
        }
        id.notes.push_back("the curve's " + std::to_string(p.size()) +
                           " points in the window were thinned evenly in log s to " + std::to_string(t.size()) +
                           " (polfitn0 holds " + std::to_string(pf::kMaxPoints) + ")");
        id.thinned = true;
        p = std::move(t);
    }
    // The steps work on w = s / 10^c, c the centre of the window in decades,
    // with the classic programs' log-abscissa t = log10(w) * C10: the
    // in-process fit uses w = exp(t), so that its optimum is theirs.
    p.c = std::round((std::log10(p.s.front()) + std::log10(p.s.back())) / 2);
    for (std::size_t i = 0; i < p.size(); ++i) {
        p.x10.push_back(std::log10(p.s[i]) - p.c);
        p.lw.push_back(p.x10.back() * kC10);
        p.w.push_back(std::exp(p.lw.back()));
    }
    // A mode far beyond the points (rho given as log10 s, or a typing
    // error) has terms that overflow in the classic programs: refused.
    const double t_lo = std::log(p.s.front()), t_hi = std::log(p.s.back());
    for (std::size_t e = 0; e < known.size(); ++e) {
        const auto& m = known[e];
        if (m.mult < 0) continue;
        const double far = std::max(std::fabs(t_lo - m.rho), std::fabs(t_hi - m.rho));
        if (!(far <= kMaxTermArgument))
            throw std::invalid_argument("--modes, entry " + std::to_string(e + 1) + ": rho = " + fmt(m.rho) +
                                        " puts the mode at s = e^" + fmt(m.rho) + ", " + fmt(far / kLn10, 3) +
                                        " decades from the points (s from " + fmt(p.s.front()) + " to " +
                                        fmt(p.s.back()) + "): its terms cannot be computed; rho is ln s");
    }
    p.ystrip = p.y;
    for (const auto& km : known)
        if (km.mult > 0)
            for (std::size_t i = 0; i < p.size(); ++i) p.ystrip[i] -= known_term(km, p.s[i]);
    return p;
}

double round9(double v) { return std::strtod(fmt(v, 9).c_str(), nullptr); }

// The RMS change of the model over the points when the pairs are written
// in nine digits as the joint step reads them (positions, dampings, the
// numerator TQ, the constant): the precision of the suite's results files.
double nine_digit_rms(const Fit& f, std::span<const double> w) {
    if (f.pairs.empty() || w.empty()) return 0;
    const auto tq = amplitudes_to_tq(f.pairs);
    std::vector<double> tq9(tq.size()), inv9(f.pairs.size()), xi9(f.pairs.size());
    for (std::size_t j = 0; j < tq.size(); ++j) tq9[j] = round9(tq[j]);
    for (std::size_t k = 0; k < f.pairs.size(); ++k) {
        inv9[k] = std::exp(-round9(f.pairs[k].lw));
        xi9[k] = round9(f.pairs[k].xi);
    }
    const double c9 = round9(f.c);
    double s2 = 0;
    for (double v : w) {
        double exact = f.c, q = 0, p = 1, pw = 1;
        for (const auto& pr : f.pairs) exact += pair_term(pr, v);
        for (double t : tq9) {
            q += t * pw;
            pw *= v;
        }
        for (std::size_t k = 0; k < f.pairs.size(); ++k) {
            const double u = v * inv9[k];
            p *= u * u + 2 * xi9[k] * u + 1;
        }
        const double d = c9 + q / p - exact;
        s2 += d * d;
    }
    const double r = std::sqrt(s2 / static_cast<double>(w.size()));
    return std::isfinite(r) ? r : 0;
}

// The noise floor of a fit: what the digits of the data (a rounding of
// unit/sqrt(12)), the nine digits of the results files and the arithmetic
// leave of an exact curve.
double noise_floor(const Fit& f, const Points& p, double unit) {
    double big = 0;
    for (double v : p.y) big = std::max(big, std::fabs(v));
    const double arithmetic = 4 * std::numeric_limits<double>::epsilon() * big;
    const double nine = nine_digit_rms(f, p.w);
    return std::sqrt(unit * unit / 12 + nine * nine + arithmetic * arithmetic);
}

// One count tried: its fit with the residuals, the noise used to judge it
// and the points further from it than kOutlierSigmas noise deviations.
struct Trial {
    Fit fit;
    std::vector<double> r;
    double floor = 0, noise = 0;
    std::vector<std::size_t> outliers;  // sorted; empty when too many points are that far
    bool far_points = false;            // many points that far: a misfit
};

Trial judge_trial(const Fit& f, const Points& p, double estimate, double unit) {
    Trial t;
    t.fit = f;
    t.r.resize(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
        double model = f.c;
        for (const auto& pr : f.pairs) model += pair_term(pr, p.w[i]);
        t.r[i] = p.ystrip[i] - model;
    }
    t.floor = noise_floor(f, p, unit);
    t.noise = std::max(estimate, t.floor);
    std::vector<std::size_t> far;
    for (std::size_t i = 0; i < p.size(); ++i)
        if (!(std::fabs(t.r[i]) <= kOutlierSigmas * t.noise)) far.push_back(i);
    const std::size_t cap = std::max(kMinOutliers, p.size() / kPointsPerOutlier);
    if (far.size() <= cap)
        t.outliers = far;
    else
        t.far_points = true;
    return t;
}

// CHI2 of a trial over the points that are outliers of neither a nor b,
// and their number.
std::pair<double, std::size_t> common_chi2(const Trial& t, const Trial& a, const Trial& b) {
    double chi2 = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < t.r.size(); ++i) {
        if (std::binary_search(a.outliers.begin(), a.outliers.end(), i) ||
            std::binary_search(b.outliers.begin(), b.outliers.end(), i))
            continue;
        chi2 += t.r[i] * t.r[i];
        ++n;
    }
    return {chi2, n};
}

// The BIC of trial t, M ln(CHI2/M) + Nump ln M, over the points that are
// outliers of neither a nor b, CHI2/M taken at least at the square of
// the larger noise floor (two fits at the precision of the data are equal).
double bic_over(const Trial& t, const Trial& a, const Trial& b) {
    const auto [chi2, n] = common_chi2(t, a, b);
    const double m = static_cast<double>(n);
    const double floor = std::max(a.floor, b.floor);
    const double params = static_cast<double>(4 * t.fit.pairs.size() + 1);
    return m * std::log(std::max({chi2 / m, floor * floor, 1e-300})) + params * std::log(m);
}

// The reduced CHI2 of a trial without its outliers.
double trimmed_reduced_chi2(const Trial& t) {
    const auto [chi2, n] = common_chi2(t, t, t);
    const double dof = static_cast<double>(n) - static_cast<double>(4 * t.fit.pairs.size() + 1);
    return dof > 0 ? chi2 / dof : INFINITY;
}

// The largest count the points allow: 4N + 1 parameters need at least
// 4N + 2 points; without --pairs, about eight points a pair.
int largest_count(std::size_t m) {
    const int fit = static_cast<int>((m - 2) / 4);
    return std::max(1, std::min({kMaxPairs, static_cast<int>((m - 2) / 8), fit}));
}

// The count and its in-process fit: the count given, or the smallest count
// whose residual (outliers aside) reaches the noise, one more pair kept
// only when it lowers the BIC clearly. The trials go into id.trials.
Trial choose_count(const Points& p, const Settings& set, double estimate, double unit, Identification& id,
                   std::string& count_doubt) {
    const double m = static_cast<double>(p.size());
    std::vector<Trial> trials;  // trials[k - 1]: the best with k pairs
    auto trial = [&](int k) {
        // Each count's fit polished with the dampings free, so that the
        // counts are compared at their optima.
        const Fit* fewer = trials.empty() ? nullptr : &trials.back().fit;
        const double seed_noise = trials.empty() ? estimate : trials.back().noise;
        const Fit f = finish(p.w, p.ystrip, find_pairs(p.w, p.ystrip, k, fewer, seed_noise * seed_noise), false);
        trials.push_back(judge_trial(f, p, estimate, unit));
        Trial& t = trials.back();
        CountTrial ct;
        ct.pairs = k;
        ct.chi2 = f.chi2;
        const double dof = m - (4 * k + 1);
        ct.reduced_chi2 = dof > 0 ? f.chi2 / dof : INFINITY;
        ct.bic = bic_over(t, t, t);
        for (const auto& pr : f.pairs) {
            ct.positions.push_back(std::exp((pr.lw / kC10 + p.c) * kLn10));
            ct.dampings.push_back(pr.xi);
        }
        id.trials.push_back(ct);
        return t;
    };
    if (set.pairs > 0) {
        // The counts below the given one seed its starts.
        for (int k = 1; k < set.pairs; ++k) trial(k);
        id.trials.clear();
        const Trial t = trial(set.pairs);
        id.pairs_chosen_by = "given";
        id.count_reason = std::to_string(set.pairs) + " pair(s) given with --pairs";
        return t;
    }
    const int kmax = largest_count(p.size());
    int chosen = 0;
    for (int k = 1; k <= kmax; ++k) {
        const Trial& t = trial(k);
        if (chosen == 0 && trimmed_reduced_chi2(t) <= kNoiseFactor * t.noise * t.noise) chosen = k;
        if (chosen != 0 && k >= chosen + 1) {
            // One more pair is kept only when it lowers the BIC clearly.
            const Trial& c = trials[chosen - 1];
            if (bic_over(c, c, t) - bic_over(t, c, t) >= kBicMargin) {
                chosen = k;
            } else {
                break;
            }
        }
    }
    if (chosen != 0) {
        id.pairs_chosen_by = "noise level";
        const Trial& t = trials[chosen - 1];
        id.count_reason = std::to_string(chosen) + " pair(s): the smallest count whose residual RMS (" +
                          fmt(std::sqrt(trimmed_reduced_chi2(t))) + ") reaches the noise estimated from the curve (" +
                          fmt(t.noise) + ", allowed " + fmt(std::sqrt(kNoiseFactor)) + " times it)";
        if (chosen < static_cast<int>(trials.size())) {
            const Trial& n = trials[chosen];
            const double gain = bic_over(t, t, n) - bic_over(n, t, n);
            id.count_reason += "; with " + std::to_string(chosen + 1) + " pairs the BIC changes by " + fmt(-gain, 3) +
                               " (one more pair is kept when it lowers the BIC by " + fmt(kBicMargin, 3) + " or more)";
            // One more pair fits better, though not clearly: the count is uncertain.
            if (gain > 0)
                count_doubt = "the count is uncertain: " + std::to_string(chosen + 1) +
                              " pairs fit the curve better than " + std::to_string(chosen) + " (BIC lower by " +
                              fmt(gain, 3) + "), though not clearly";
        }
        return trials[chosen - 1];
    }
    chosen = 1;
    for (int k = 2; k <= static_cast<int>(trials.size()); ++k) {
        const Trial& best = trials[chosen - 1];
        const Trial& t = trials[k - 1];
        if (bic_over(t, best, t) < bic_over(best, best, t)) chosen = k;
    }
    id.pairs_chosen_by = "BIC";
    id.count_reason = std::to_string(chosen) + " pair(s): no count up to " + std::to_string(kmax) +
                      " reaches the noise estimated from the curve (" + fmt(trials[chosen - 1].noise) +
                      "); the count of least BIC";
    return trials[chosen - 1];
}

// Whether every value of b is a of the same length within one unit of its
// ninth significant digit: a change the results file's digits cannot tell
// from rounding.
bool within_last_digit(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double big = std::max(std::fabs(a[i]), std::fabs(b[i]));
        if (big == 0) continue;
        const double unit = std::pow(10.0, std::floor(std::log10(big)) - 8);
        if (!(std::fabs(a[i] - b[i]) <= 1.0000001 * unit)) return false;
    }
    return true;
}

bool all_finite(const std::vector<double>& v) {
    return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

// The abscissa of a step, for readers of its summary (polreport): its
// positions times 10^c are in the curve's unit.
StepFile abscissa_file(double c) {
    const int c10 = static_cast<int>(c);
    return {"abscissa.json", "{\"program\": \"polident\", \"scaled_abscissa\": \"s / 1e" + std::to_string(c10) +
                                 "\", \"log10_factor\": " + std::to_string(c10) + "}\n"};
}

// What the joint step gives: its values and their standard errors.
struct JointResult {
    Fit fit;
    std::vector<std::optional<double>> rho_se, xi_se, a_se, b_se;
    std::optional<double> c_se;
    bool converged = false;  // its run from the start values converged (or is exact to its digits)
    bool ok = false;         // the step gave values (else the verdict is in id)
};

}  // namespace

namespace {

// Marks the identification as failed by its steps: not identified (or an
// output failure) with the reason.
void fail(Identification& id, const std::string& reason, int status) {
    id.verdict = "not identified";
    id.reasons.push_back(reason);
    id.status = status;
}

int step_failure_status(int status) { return status == pf::kStatusOutput ? pf::kStatusOutput : kStatusNotIdentified; }

// Each pair by polfit2 with the others subtracted; a converged run
// replaces the pair's start values. False when a step failed (id says why).
bool run_pair_steps(const Points& p, const std::vector<KnownMode>& known_step, const Programs& programs,
                    const std::string& dir, const Progress& progress, Fit& start, Identification& id) {
    const std::size_t k = start.pairs.size();
    for (std::size_t j = 0; j < k; ++j) {
        std::vector<Pair> others;
        for (std::size_t q = 0; q < k; ++q)
            if (q != j) others.push_back(start.pairs[q]);
        StepRecord rec;
        rec.name = step_name(static_cast<int>(id.steps.size()) + 1, "polfit2", "pair" + std::to_string(j + 1));
        rec.program = "polfit2";
        const std::string sdir = dir + "/steps/" + rec.name;
        auto files = polfit2_inputs(p.w, p.y, start.pairs[j], others, known_step);
        files.push_back(abscissa_file(p.c));
        rec.status = run_step(programs, sdir, "polfit2", files);
        if (rec.status != pf::kStatusOk) {
            rec.verdict = "polfit2 ended with status " + std::to_string(rec.status);
            id.steps.push_back(rec);
            progress(rec.name, rec.verdict);
            fail(id, "step " + rec.name + ": " + rec.verdict + " (see steps/" + rec.name + "/stderr.txt)",
                 step_failure_status(rec.status));
            return false;
        }
        try {
            const auto run = read_run(sdir, "polfit2", {"TA", "TB", "TC", "TRHO", "TXI"});
            rec.verdict = run.verdict;
            rec.reasons = run.reasons;
            rec.chi2 = run.chi2;
            const Pair fitted{run.find("TRHO")->value, run.find("TXI")->value, run.find("TA")->value,
                              run.find("TB")->value};
            const bool finite = std::isfinite(fitted.lw) && std::isfinite(fitted.a) && std::isfinite(fitted.b) &&
                                std::isfinite(fitted.xi) && fitted.xi > 0;
            if (run.verdict == "converged" && finite)
                start.pairs[j] = fitted;
            else
                for (const auto& r : run.reasons)
                    id.reasons.push_back("step " + rec.name + " " + run.verdict + ": " + r);
        } catch (const std::exception& e) {
            rec.verdict = "unreadable";
            id.reasons.push_back("step " + rec.name + ": " + e.what());
        }
        id.steps.push_back(rec);
        progress(rec.name, rec.verdict + (rec.reasons.empty() ? "" : ": " + rec.reasons.front()));
    }
    std::sort(start.pairs.begin(), start.pairs.end(), [](const Pair& a, const Pair& b) { return a.lw < b.lw; });
    return true;
}

// The joint fit of every pair by polfitn0, started from the in-process
// values, run again from its own result until its results file no longer
// changes: the folder then holds a run that gives the same files when it
// is run again there. The first run, when it was not already such a run,
// is kept in first-run/.
JointResult run_joint_step(const Points& p, const std::vector<KnownMode>& known_step, const Settings& set,
                           const Programs& programs, const std::string& dir, const Progress& progress, const Fit& start,
                           double unit, Identification& id) {
    JointResult out;
    const std::size_t k = start.pairs.size();
    const std::string name = step_name(static_cast<int>(id.steps.size()) + 1, "polfitn0", "joint");
    const std::string sdir = dir + "/steps/" + name;
    StepRecord rec;
    rec.name = name;
    rec.program = "polfitn0";
    auto fail_step = [&](const std::string& why, int status) {
        rec.verdict = why;
        id.steps.push_back(rec);
        progress(name, why);
        fail(id, "step " + name + ": " + why, status);
        return out;
    };
    const auto names = polfitn0_names(k);
    int niter = set.pairs_first ? kJointIterationsAfterPairs : kJointIterations;
    auto files = polfitn0_inputs(p.x10, p.y, start.pairs, known_step, niter);
    files.push_back(abscissa_file(p.c));
    std::vector<double> before;
    for (const auto& f : files)
        if (f.name == "resu.idn") before = numbers_in(f.content);
    // Never a start that is not a number, nor a damping a step cannot take.
    const bool dampings_ok =
        std::all_of(start.pairs.begin(), start.pairs.end(), [](const Pair& q) { return q.xi > 0; });
    if (before.size() != 4 * k || !all_finite(before) || !dampings_ok) {
        fail(id,
             "the start values found for " + std::to_string(k) +
                 " pair(s) are not finite numbers with positive dampings: the curve is not a sum of pairs "
                 "(a step sharper than any pair, or a pair far outside the points?)",
             kStatusNotIdentified);
        return out;
    }
    std::vector<std::vector<double>> seen{before};
    RunSummary first;
    bool fixed = false;
    int runs = 0;
    for (int run_no = 0; run_no < kJointRuns && !fixed; ++run_no, ++runs) {
        if (run_no == 1) {
            // Keep the run from the start values.
            std::error_code ec;
            std::filesystem::create_directories(sdir + "/first-run", ec);
            for (const auto& e : std::filesystem::directory_iterator(sdir, ec))
                if (e.is_regular_file())
                    std::filesystem::copy_file(e.path(), sdir + "/first-run/" + e.path().filename().string(),
                                               std::filesystem::copy_options::overwrite_existing, ec);
            if (ec) throw pf::OutputError(sdir + "/first-run: cannot keep the first run: " + ec.message());
        }
        std::vector<StepFile> now;
        if (run_no == 0) now = files;
        if (run_no > 0 && niter != (set.pairs_first ? kJointIterationsAfterPairs : kJointIterations)) {
            // After a cycle: the input file with the doubled iterations.
            for (const auto& f : polfitn0_inputs(p.x10, p.y, start.pairs, known_step, niter))
                if (f.name == "input.idn") now.push_back(f);
        }
        rec.status = run_step(programs, sdir, "polfitn0", now);
        if (rec.status != pf::kStatusOk)
            return fail_step(
                "polfitn0 ended with status " + std::to_string(rec.status) + " (see steps/" + name + "/stderr.txt)",
                step_failure_status(rec.status));
        std::vector<double> after;
        try {
            if (run_no == 0) first = read_run(sdir, "polfitn0", names);
            after = numbers_in(file_text(sdir + "/resu.idn"));
        } catch (const std::exception& e) {
            return fail_step(e.what(), kStatusNotIdentified);
        }
        if (after.size() != before.size() || !all_finite(after))
            return fail_step(
                "polfitn0's results are not finite numbers: the fit diverged from the start values (see steps/" + name +
                    "/stdout.txt)",
                kStatusNotIdentified);
        fixed = after == before;
        // A cycle in the last digits is left with more iterations a run.
        if (!fixed && std::find(seen.begin(), seen.end(), after) != seen.end())
            niter = std::min(4 * niter, kMaxJointIterations);
        seen.push_back(after);
        before = after;
    }
    if (!fixed) {
        if (within_last_digit(seen[seen.size() - 2], seen.back()))
            id.notes.push_back("step " + name +
                               ": its results file still changes in the last of its nine digits when polfitn0 runs "
                               "again from it (a rounding cycle); the fit is at its fixed point to those digits");
        else
            id.reasons.push_back("step " + name + ": the results file still changes when polfitn0 runs again from it");
    }
    // After one run the folder holds the first run's summary, already read.
    RunSummary run = first;
    if (runs > 1) {
        try {
            run = read_run(sdir, "polfitn0", names);
        } catch (const std::exception& e) {
            return fail_step(e.what(), kStatusNotIdentified);
        }
    }
    // The first run from the start values tells whether the fit converged;
    // the last, from its own result, gives the values and their errors.
    if (first.verdict != "converged") {
        run.verdict = first.verdict;
        run.reasons = first.reasons;
    }
    rec.verdict = run.verdict;
    rec.reasons = run.reasons;
    rec.chi2 = first.chi2;
    if (runs > 1) rec.chi2.insert(rec.chi2.end(), run.chi2.begin(), run.chi2.end());
    std::vector<Pair> pairs;
    try {
        split_amplitudes(run, k, pairs, out.a_se, out.b_se);
    } catch (const std::exception& e) {
        id.steps.push_back(rec);
        progress(name, rec.verdict);
        fail(id, std::string("step ") + name + ": " + e.what(), kStatusNotIdentified);
        return out;
    }
    out.fit.pairs = pairs;
    out.fit.c = run.parameters.back().value;
    out.fit.ok = true;
    out.c_se = run.parameters.back().stderr_value;
    out.rho_se.assign(k, std::nullopt);
    out.xi_se.assign(k, std::nullopt);
    for (std::size_t j = 0; j < k; ++j) {
        out.rho_se[j] = run.parameters[2 * k + j].stderr_value;
        out.xi_se[j] = run.parameters[3 * k + j].stderr_value;
    }
    out.converged = run.verdict == "converged";
    if (!out.converged && run.verdict == "not converged" && run.reduced_chi2) {
        // A fit exact to the digits of the data and of its results file: its
        // convergence tests (the change of CHI2, the steps against standard
        // errors of that size) measure the rounding of its start.
        const double floor = noise_floor(out.fit, p, unit);
        if (*run.reduced_chi2 <= 4 * floor * floor) {
            out.converged = true;
            id.notes.push_back("step " + name +
                               ": the fit is exact to the digits of the data and of its results file (RMS " +
                               fmt(std::sqrt(*run.reduced_chi2)) +
                               "): its own convergence tests measure only the "
                               "rounding of its start (" +
                               (run.reasons.empty() ? std::string() : run.reasons.front()) + ")");
            rec.verdict = "converged (exact to its digits)";
        }
    }
    id.steps.push_back(rec);
    progress(name, rec.verdict + (run.reasons.empty() ? "" : ": " + run.reasons.front()));
    if (!out.converged)
        for (const auto& r : run.reasons) id.reasons.push_back("step " + name + " " + run.verdict + ": " + r);
    out.ok = true;
    return out;
}

// The steps' folder note.
void write_steps_note(const std::string& dir, double c) {
    const std::string c10 = std::to_string(static_cast<int>(c));
    run_step_note(dir + "/steps",
                  "Each folder is one run of a classic program, started there without arguments:\n"
                  "running the program again in the folder gives the same files.\n"
                  "The runs work on the scaled abscissa s/1e" +
                      c10 + ": cpl.dat holds s/1e" + c10 + ", id.dat log10(s) - (" + c10 +
                      "),\nand every rho is the classic programs' log-abscissa of s_k/1e" + c10 + ", log10(s_k/1e" +
                      c10 +
                      ") * 2.3025851249694824\n(ln 10 in single precision, as they convert id.dat); abscissa.json\n"
                      "says so for polreport, which then shows positions in the curve's unit.\n"
                      "A joint polfitn0 step runs one iteration at a time, again from its own result\n"
                      "until resu.idn no longer changes (at most eight runs; after a run that repeats\n"
                      "an earlier result, the runs take four times the iterations, at most 16); the\n"
                      "run from the start\n"
                      "values is kept in first-run/ when it was not already such a run.\n");
}

// Where an outlier is in the user's file.
std::string where_point(const Curve& curve, std::size_t index) {
    if (curve.line.size() == curve.s.size()) return "the point of line " + std::to_string(curve.line[index]);
    return "point " + std::to_string(index + 1);
}

}  // namespace

Identification identify(const Curve& curve, const std::vector<KnownMode>& known, const Settings& set,
                        const Programs& programs, const std::string& dir, const Progress& progress) {
    Identification id;
    id.curve = curve.file;
    id.layout = curve.layout;
    id.known = known;
    id.points_read = static_cast<int>(curve.s.size());
    if (curve.descending) id.notes.push_back("the points ran from high to low s: they are fitted in increasing s");
    if (curve.reordered) id.notes.push_back("the points were not in order of s: they are fitted sorted by s");
    if (curve.has_sigma)
        id.notes.push_back(
            "the standard deviations of the curve are not used: the classic programs weight every point 1");

    const Points all = prepare(curve, known, set, id);
    if (set.pairs > 0 && all.size() < static_cast<std::size_t>(4 * set.pairs + 2))
        throw std::invalid_argument(curve.file + ": --pairs " + std::to_string(set.pairs) + " fits " +
                                    std::to_string(4 * set.pairs + 1) + " parameters, which need at least " +
                                    std::to_string(4 * set.pairs + 2) + " points; the window holds " +
                                    std::to_string(all.size()) + " (give fewer pairs or more points)");
    id.s0_log10 = all.c;
    std::vector<KnownMode> known_step = known;
    for (auto& km : known_step) km.rho = (km.rho / kLn10 - all.c) * kC10;

    // The noise from the curve alone, and the digits of its values.
    const double estimate = noise_of_curve(all.lw, all.ystrip);
    const double unit = decimal_unit(all.y);

    // The count and its in-process fit; points far outside it are left out.
    std::string count_doubt;
    const Trial chosen = choose_count(all, set, estimate, unit, id, count_doubt);
    const Points pts = all.without(chosen.outliers);
    for (std::size_t i : chosen.outliers) {
        const std::size_t at = all.index[i];
        id.outliers.push_back({static_cast<int>(at), all.s[i], all.y[i], std::fabs(chosen.r[i]) / chosen.noise});
        id.reasons.push_back(where_point(curve, at) + " (s = " + fmt(all.s[i]) + ", y = " + fmt(all.y[i]) + ") lies " +
                             fmt(std::fabs(chosen.r[i]) / chosen.noise, 3) +
                             " noise deviations from the fit: it is left out of the fit; correct it or remove it "
                             "from the curve (an outlier?)");
    }
    if (!chosen.outliers.empty())
        id.notes.push_back(std::to_string(chosen.outliers.size()) +
                           " point(s) far outside the fit are left out of it and of the steps");
    Fit start = finish(pts.w, pts.ystrip, chosen.fit);
    // A finish that cannot go on (its linear problem rank deficient) leaves
    // the count's own fit.
    if (!start.ok && chosen.fit.ok) start = chosen.fit;
    if (!start.ok) {
        fail(id, "no start values could be found for " + std::to_string(chosen.fit.pairs.size()) + " pair(s)",
             kStatusNotIdentified);
        return id;
    }
    const std::size_t k = start.pairs.size();

    // The answer: the joint step's, or the in-process fit's with its own
    // covariance.
    Fit final_fit = start;
    std::vector<std::optional<double>> rho_se(k), xi_se(k), a_se(k), b_se(k);
    std::optional<double> c_se;
    if (set.starts_only) {
        const bool converged = start.stop == Stop::Converged || start.stop == Stop::NoDecrease;
        const auto se = standard_errors(pts.w, pts.ystrip, start);
        if (!se.empty()) {
            for (std::size_t j = 0; j < k; ++j) {
                rho_se[j] = se[4 * j];
                xi_se[j] = se[4 * j + 1];
                a_se[j] = se[4 * j + 2];
                b_se[j] = se[4 * j + 3];
            }
            c_se = se[4 * k];
        }
        if (!converged)
            id.reasons.push_back("the in-process fit did not converge: " + std::string(stop_words(start.stop)) +
                                 " after " + std::to_string(start.iterations) + " iterations");
    } else {
        write_steps_note(dir, all.c);
        if (set.pairs_first && !run_pair_steps(pts, known_step, programs, dir, progress, start, id)) return id;
        const JointResult joint = run_joint_step(pts, known_step, set, programs, dir, progress, start, unit, id);
        if (!joint.ok) return id;
        final_fit = joint.fit;
        rho_se = joint.rho_se;
        xi_se = joint.xi_se;
        a_se = joint.a_se;
        b_se = joint.b_se;
        c_se = joint.c_se;
    }

    // Results in the abscissa's own unit, on the points fitted.
    const std::size_t m = pts.size();
    std::vector<double> resid(m);
    id.contributions.assign(k, std::vector<double>(m));
    id.s = pts.s;
    id.y = pts.y;
    id.model.resize(m);
    id.chi2 = 0;
    for (std::size_t i = 0; i < m; ++i) {
        double mod = final_fit.c;
        for (std::size_t j = 0; j < k; ++j) {
            id.contributions[j][i] = pair_term(final_fit.pairs[j], pts.w[i]);
            mod += id.contributions[j][i];
        }
        for (const auto& km : known)
            if (km.mult > 0) mod += known_term(km, pts.s[i]);
        id.model[i] = mod;
        resid[i] = pts.y[i] - mod;
        id.chi2 += resid[i] * resid[i];
    }
    id.points = static_cast<int>(m);
    const int dof_params = static_cast<int>(4 * k + 1);
    if (id.points > dof_params) id.reduced_chi2 = id.chi2 / (id.points - dof_params);
    id.runs_z = runs_z(resid);
    id.noise_floor = noise_floor(final_fit, pts, unit);
    id.noise = std::max(estimate, id.noise_floor);
    id.constant = final_fit.c;
    id.constant_stderr = c_se;
    for (std::size_t j = 0; j < k; ++j) {
        const auto& p = final_fit.pairs[j];
        PairResult r;
        r.rho = (p.lw / kC10 + all.c) * kLn10;
        r.position = std::exp(r.rho);
        // A damping the step took below 0 (it cannot from a positive start
        // but in the last bits of a collapsed pair) is reported as 0.
        r.xi = std::max(p.xi, 0.0);
        r.a = p.a;
        r.b = p.b;
        if (rho_se[j]) {
            r.rho_stderr = *rho_se[j] * (kLn10 / kC10);
            r.position_stderr = r.position * *r.rho_stderr;
        }
        r.xi_stderr = xi_se[j];
        r.a_stderr = a_se[j];
        r.b_stderr = b_se[j];
        id.pairs.push_back(r);
    }

    // The verdict: the same rules whichever road gave the values.
    if (!count_doubt.empty()) id.reasons.push_back(count_doubt);
    const double limit = kNoiseFactor * id.noise * id.noise;
    if (id.reduced_chi2 && *id.reduced_chi2 > limit)
        id.reasons.push_back("the residual RMS " + fmt(std::sqrt(*id.reduced_chi2)) +
                             " is above the noise estimated from the curve (" + fmt(id.noise) + ")");
    // Residuals at the precision of the data carry no structure worth testing.
    const bool at_floor = id.reduced_chi2 && *id.reduced_chi2 <= 4 * id.noise_floor * id.noise_floor;
    if (!at_floor && id.runs_z < kRunsLimit)
        id.reasons.push_back("the residuals are structured (their signs change in runs " + fmt(-id.runs_z, 3) +
                             " standard deviations too few): a mode is missing or misfitted");
    const double lo = std::log(pts.s.front()), hi = std::log(pts.s.back());
    for (std::size_t j = 0; j < k; ++j) {
        const auto& p = id.pairs[j];
        const std::string who = "pair " + std::to_string(j + 1) + " (s = " + fmt(p.position) + ")";
        double big = 0;
        for (double v : id.contributions[j]) big = std::max(big, std::fabs(v));
        const bool collapsed = !(p.xi > 1e-3);
        if (collapsed) id.reasons.push_back(who + " collapsed: its damping is " + fmt(p.xi));
        // A damping of 1 or more makes the pair two real poles: it stands for
        // something else than one pair of complex poles (often two pairs).
        if (p.xi >= 1)
            id.reasons.push_back(who + " is overdamped (xi = " + fmt(p.xi) +
                                 "): two real poles, not a pair of complex poles; the curve may hold more pairs");
        if (big < 3 * id.noise)
            id.reasons.push_back(who + " contributes at most " + fmt(big) + ", less than 3 times the noise");
        if (p.rho < lo - 0.5 * kLn10 || p.rho > hi + 0.5 * kLn10)
            id.reasons.push_back(who + " lies more than half a decade outside the fitted points");
        if (j + 1 < k && id.pairs[j + 1].rho - p.rho < 0.1 * kLn10)
            id.reasons.push_back(who + " and pair " + std::to_string(j + 2) + " are less than 0.1 decade apart");
        std::vector<std::string> missing;
        if (!p.rho_stderr) missing.push_back("position");
        if (!p.xi_stderr) missing.push_back("damping");
        if (!p.a_stderr) missing.push_back("a");
        if (!p.b_stderr) missing.push_back("b");
        if (!missing.empty()) {
            std::string list;
            for (const auto& w : missing) list += (list.empty() ? "" : ", ") + w;
            id.reasons.push_back(who + " has no standard error of its " + list);
        }
        if (p.rho_stderr && *p.rho_stderr > kMaxRelPosition)
            id.reasons.push_back(who + " is poorly determined: position within " + fmt(100 * *p.rho_stderr, 2) +
                                 " % (one standard error)");
        if (!collapsed && p.xi_stderr && *p.xi_stderr > kMaxRelDamping * p.xi)
            id.reasons.push_back(who + " is poorly determined: damping within " + fmt(100 * *p.xi_stderr / p.xi, 2) +
                                 " % (one standard error)");
    }
    if (!id.constant_stderr) id.reasons.push_back("the constant has no standard error");
    id.verdict = id.reasons.empty() ? "identified" : "not identified";
    id.status = id.reasons.empty() ? pf::kStatusOk : kStatusNotIdentified;
    return id;
}

}  // namespace polident
