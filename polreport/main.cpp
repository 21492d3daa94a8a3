// polreport [DIR]: the report of every run summary in DIR (polreport.h).
// The life of one run: the arguments; each summary present read, checked
// and reported on standard output with its covariance file; the exit
// status from the verdicts.
#include <optional>
#include <string>
#include <vector>

#include "errors.h"
#include "output.h"
#include "polreport.h"
#include "program.h"

namespace {

using pf::kStatusNotConverged;

const pf::ProgramInfo kInfo{"polreport",
                            "Prints, for each run summary in DIR (default: the current directory), as the\n"
                            "fitting programs write them after their result files (polfit2.json, polfitn.json,\n"
                            "polfitn0.json, polfit2e.json, polfit1.json), a table to paste into a lab book:\n"
                            "every fitted parameter with its value, standard error and relative error; the\n"
                            "correlations with |r| > 0.95 from the run's covariance file (covar.id2, covar.idn\n"
                            "or covar.id1 in DIR); the points (the equations of polfit1), parameters, CHI2 and\n"
                            "reduced CHI2; for polfit2, polfitn and polfitn0 each pole pair as exp(TRHO), in\n"
                            "the unit of the abscissa, and TXI; the verdict and its reasons.\n"
                            "In a step folder of polident, abscissa.json gives the factor 10^f by which the\n"
                            "steps divided the curve's abscissa: the pairs' positions are then shown as\n"
                            "exp(TRHO) x 10^f, in the unit of the curve's abscissa.\n"
                            "Standard errors: sqrt(covariance diagonal * CHI2/(M - Nump)) (polfit1: M counts\n"
                            "its equations, each already divided by its own error);\n"
                            "none (-) where M <= Nump or no covariance is known.\n"
                            "\n"
                            "Only regular files are read (a FIFO, device, socket or directory is refused at\n"
                            "once), of at most 8 MiB (summaries, abscissa.json 64 KiB) or 16 MiB (covariance\n"
                            "files); the covariance file a summary names must be a file of DIR itself (no\n"
                            "\"/\" in its name, no symbolic link out of DIR). Control characters of names\n"
                            "and texts are printed escaped (\\x1B).\n"
                            "\n"
                            "exit status: 0 when every summary says converged, 4 when one does not (not\n"
                            "converged or failed), 1 when DIR holds no summary or one cannot be read (a\n"
                            "message names the file), 2 when standard output cannot be written.\n\n",
                            "[DIR]"};

// The report of every summary in dir; returns the exit status.
int report_dir(const std::string& dir, pf::Output& out) {
    const polreport::Folder folder(dir);
    std::vector<std::string> names;
    for (const char* prog : polreport::kPrograms) {
        if (folder.has(std::string(prog) + ".json")) names.push_back(std::string(prog) + ".json");
    }
    if (names.empty()) {
        pf::print_message(
            kInfo,
            (dir == "." ? std::string("the current directory") : polreport::printable(dir)) +
                " holds no run summary (polfit2.json, polfitn.json, polfitn0.json, polfit2e.json, polfit1.json)");
        return pf::kStatusInput;
    }
    // A step folder of polident: its runs' abscissa is the curve's, scaled.
    // When that file is not valid, no position of the folder is in a known unit.
    std::optional<int> log10_factor;
    try {
        log10_factor = polreport::read_abscissa(folder);
    } catch (const polreport::ReportError& e) {
        pf::print_message(kInfo, e.what());
        return pf::kStatusInput;
    }
    bool unreadable = false, unconverged = false;
    for (const std::string& name : names) {
        try {
            const polreport::Summary s = polreport::read_summary(folder, name);
            const std::vector<double> covariance = polreport::read_covariance(folder, s);
            // A blank line before every summary but the first, the ones before reported or not.
            if (&name != &names.front()) out.record("");
            for (const std::string& l : polreport::report(s, covariance, log10_factor)) out.record(l);
            if (!s.converged()) unconverged = true;
        } catch (const polreport::ReportError& e) {
            pf::print_message(kInfo, e.what());
            unreadable = true;
        }
    }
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
