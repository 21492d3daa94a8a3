// polreport [DIR]: the report of every run summary in DIR (polreport.h).
// The life of one run: the arguments; each summary present read, checked
// and reported on standard output with its covariance file; the exit
// status from the verdicts.
#include <unistd.h>
#include <optional>
#include <string>
#include <vector>

#include "errors.h"
#include "output.h"
#include "polreport.h"
#include "program.h"

namespace {

using pf::kStatusNotConverged;

// The help text repeats what is set elsewhere: the file names of kPrograms, the limit
// kStrongCorrelation and the statuses report_dir returns. Change them together.
const pf::ProgramInfo kInfo{"polreport",
                            "Prints, for each run summary in DIR (default: the current directory), as the\n"
                            "fitting programs write them after their result files (polfit2.json, polfitn.json,\n"
                            "polfitn0.json, polfit2e.json, polfit1.json), a table to paste into a lab book:\n"
                            "every fitted parameter with its value, standard error and relative error; the\n"
                            "correlations with |r| > 0.95 from the run's covariance file (covar.id2, covar.idn\n"
                            "or covar.id1 in DIR); the points (the equations of polfit1), parameters, CHI2 and\n"
                            "reduced CHI2; for polfit2, polfitn and polfitn0 each pole pair as exp(TRHO), in\n"
                            "the unit of the abscissa, and TXI; the verdict and its reasons.\n"
                            "Standard errors: sqrt(covariance diagonal * CHI2/(M - Nump)) (polfit1: M counts\n"
                            "its equations, each already divided by its own error);\n"
                            "none (-) where M <= Nump or no covariance is known.\n"
                            "\n"
                            "exit status: 0 when every summary says converged, 4 when one does not (not\n"
                            "converged or failed), 1 when DIR holds no summary or one cannot be read (a\n"
                            "message names the file), 2 when standard output cannot be written.\n\n",
                            "[DIR]"};

// The report of every summary in dir; returns the exit status.
int report_dir(const std::string& dir, pf::Output& out) {
    int found = 0;
    bool unreadable = false, unconverged = false;
    // For the current directory the messages name plain "polfit2.json"; for "runs" they name
    // "runs/polfit2.json".
    const std::string prefix = dir == "." ? std::string() : dir + "/";
    for (const char* prog : polreport::kPrograms) {
        const std::string path = prefix + prog + ".json";
        // F_OK asks only whether the file exists. A missing summary is passed over silently, while
        // one that exists but cannot be opened goes on to read_summary and counts as found.
        if (::access(path.c_str(), F_OK) != 0) continue;
        ++found;
        try {
            const polreport::Summary s = polreport::read_summary(path);
            std::vector<double> covariance;
            // The file name is taken relative to the summary's folder. When none is named, the
            // report gets an empty covariance.
            if (!s.covariance_file.empty()) covariance = polreport::read_covariance(prefix + s.covariance_file);
            // The blank line between reports waits until summary and covariance have been read, so
            // a run that fails to read leaves no gap in the output.
            if (found > 1) out.record("");
            for (const std::string& l : polreport::report(s, covariance)) out.record(l);
            if (!s.converged()) unconverged = true;
        } catch (const polreport::ReportError& e) {
            // The loop goes on after the message, so one bad file does not hide the other runs.
            // Exceptions of other types leave the function.
            pf::print_message(kInfo, e.what());
            unreadable = true;
        }
    }
    if (found == 0) {
        pf::print_message(
            kInfo,
            (dir == "." ? std::string("the current directory") : dir) +
                " holds no run summary (polfit2.json, polfitn.json, polfitn0.json, polfit2e.json, polfit1.json)");
        return pf::kStatusInput;
    }
    // An unreadable file outranks a verdict: with polfit2 not converged and polfitn unreadable,
    // the status is kStatusInput.
    if (unreadable) return pf::kStatusInput;
    return unconverged ? kStatusNotConverged : pf::kStatusOk;
}

}  // namespace

int main(int argc, char** argv) {
    // Without an argument dir is empty and "." stands in. The status for a failed standard output
    // does not come from report_dir, which returns only the other three.
    return pf::run_program(
        argc, argv, kInfo, pf::kNineDigitStyle,
        [](pf::Output& out, const std::optional<std::string>& dir) { return report_dir(dir.value_or("."), out); });
}
