// polreport [DIR]: the report of every run summary in DIR (polreport.h).
// The life of one run: the arguments; each summary present read, checked
// and reported on standard output with its covariance file; the exit
// status from the verdicts.
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "errors.h"
#include "output.h"
#include "polreport.h"

namespace {

using pf::kStatusNotConverged;

const char* const kHelp[] = {
    "usage: polreport [DIR]",
    "Prints, for each run summary in DIR (default: the current directory), as the",
    "fitting programs write them after their result files (polfit2.json, polfitn.json,",
    "polfitn0.json, polfit2e.json, polfit1.json), a table to paste into a lab book:",
    "every fitted parameter with its value, standard error and relative error; the",
    "correlations with |r| > 0.95 from the run's covariance file (covar.id2, covar.idn",
    "or covar.id1 in DIR); the points (the equations of polfit1), parameters, CHI2 and",
    "reduced CHI2; for polfit2, polfitn and polfitn0 each pole pair as exp(TRHO), in",
    "the unit of the abscissa, and TXI; the verdict and its reasons.",
    "Standard errors: sqrt(covariance diagonal * CHI2/(M - Nump)) (polfit1: M counts",
    "its equations, each already divided by its own error);",
    "none (-) where M <= Nump or no covariance is known.",
    "",
    "exit status: 0 when every summary says converged, 4 when one does not (not",
    "converged or failed), 1 when DIR holds no summary or one cannot be read (a",
    "message names the file), 2 when standard output cannot be written.",
    "",
    "Documentation: man polreport; README.md (section polreport) and",
    "               examples/README.md in share/doc/polfit/ of the installation.",
};

void message(const std::string& text) {
    std::fprintf(stderr, "polreport: %s\n", text.c_str());
    std::fflush(stderr);
}

// The report of every summary in dir; returns the exit status.
int report_dir(const std::string& dir, pf::Output& out) {
    int found = 0;
    bool unreadable = false, unconverged = false;
    const std::string prefix = dir == "." ? std::string() : dir + "/";
    for (const char* prog : polreport::kPrograms) {
        const std::string path = prefix + prog + ".json";
        if (::access(path.c_str(), F_OK) != 0) continue;
        ++found;
        try {
            const polreport::Summary s = polreport::read_summary(path);
            std::vector<double> covariance;
            if (!s.covariance_file.empty()) covariance = polreport::read_covariance(prefix + s.covariance_file);
            if (found > 1) out.record("");
            for (const std::string& l : polreport::report(s, covariance)) out.record(l);
            if (!s.converged()) unconverged = true;
        } catch (const polreport::ReportError& e) {
            message(e.what());
            unreadable = true;
        }
    }
    if (found == 0) {
        message((dir == "." ? std::string("the current directory") : dir) +
                " holds no run summary (polfit2.json, polfitn.json, polfitn0.json, polfit2e.json, polfit1.json)");
        return pf::kStatusInput;
    }
    if (unreadable) return pf::kStatusInput;
    return unconverged ? kStatusNotConverged : pf::kStatusOk;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    pf::Output out = pf::Output::standard(pf::kNineDigitStyle);
    int status = pf::kStatusOk;
    if (args.size() == 1 && args[0] == "--help") {
        for (const char* l : kHelp) out.record(l);
    } else if (args.size() == 1 && args[0] == "--version") {
        out.record(std::string("polreport ") + POLFIT_VERSION);
    } else if (args.size() > 1 || (args.size() == 1 && args[0].rfind("-", 0) == 0)) {
        message("unexpected argument \"" + args.back() + "\" (usage: polreport [DIR]; see --help)");
        return pf::kStatusInput;
    } else {
        status = report_dir(args.empty() ? "." : args[0], out);
    }
    try {
        out.close();
    } catch (const pf::OutputError& e) {
        message(e.what());
        if (status == pf::kStatusOk || status == kStatusNotConverged) status = pf::kStatusOutput;
    }
    return status;
}
