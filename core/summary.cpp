/*
 * Builds a JSON summary of a fit from its run and verdict, writes it to a file, then prints the
 * verdict line on standard error. The ordered JSON type keeps keys in insertion order, so the
 * order of the assignments is the order in the file.
 */
#include "summary.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include <nlohmann/json.hpp>

#include "output.h"

namespace pf {

namespace {

using Json = nlohmann::ordered_json;

// JSON has no NaN or infinity, so such values become null.
Json number(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }
Json number(const std::optional<double>& v) { return v ? number(*v) : Json(nullptr); }

}  // namespace

std::string summary_text(const SummaryInput& in, const GnVerdict& v) {
    const GnRun& run = *in.run;
    Json j;
    j["program"] = in.program;
    j["iterations"] = run.iterations();
    Json chi2 = Json::array();
    for (double c : run.chi2) chi2.push_back(number(c));
    j["chi2"] = chi2;
    j["points"] = in.points;
    Json params = Json::array();
    // names and stderrs are indexed in step with fpar and need at least as many entries.
    for (std::size_t p = 0; p < run.fpar.size(); ++p) {
        Json e;
        e["name"] = in.names[p];
        e["value"] = number(run.fpar[p]);
        e["stderr"] = number(v.stderrs[p]);
        params.push_back(e);
    }
    j["parameters"] = params;
    j["reduced_chi2"] = number(v.reduced_chi2);
    j["verdict"] = v.word();
    j["reasons"] = v.reasons;
    j["niter"] = run.niter;
    j["nump"] = run.fpar.size();
    j["covariance_file"] = in.covariance_file;
    j["covariance_known"] = run.left_covariance();
    if (in.window[0] > 0) j["window"] = {{"first", in.window[0]}, {"last", in.window[1]}};
    if (run.last.k > 0) {
        Json last;
        last["ier"] = run.last.ier;
        if (run.last.step_taken()) {
            last["ratio"] = number(run.last.ratio);
            last["cuts"] = run.last.ncutstep;
        }
        last["chi2_change"] = number(v.chi2_change);
        last["largest_step_of_stderr"] = number(v.largest_step);
        j["last_iteration"] = last;
    }
    // Called last, so it sees the finished object and can add keys after the standard ones.
    if (in.extra) in.extra(j);
    return j.dump(2);
}

GnVerdict write_summary(const SummaryInput& in) {
    const GnVerdict v = gn_verdict(*in.run, in.names, in.points);
    Output file = Output::open(std::string(in.program) + ".json", kNineDigitStyle);
    file.text(summary_text(in, v));
    // A failed write or close throws, so the verdict line below appears only once the file is in
    // place.
    file.close();
    std::fprintf(stderr, "%s\n", v.line(in.program, in.points, in.points_word).c_str());
    std::fflush(stderr);
    return v;
}

}  // namespace pf
