// polsplit [--modes FILE [--force]] [DIR]: each pair's a and b from the
// last polfitn or polfitn0 run of DIR (polsplit.h). The life of one run: the
// run's files read, its numerator split, the mode list written, the table
// reported with the exit status.
#include <string>
#include <vector>

#include "errors.h"
#include "polsplit.h"
#include "program.h"

namespace {

// The exit statuses promised here are produced in two ways: report returns 0 or 4, while bad input
// and an unwritten FILE leave the run as a thrown pf::InputError or pf::OutputError, which the
// text lists as 1 and 2. A change to the options, the status rules or the scaling of the standard
// errors has to be made in this text too.
const pf::ProgramInfo kInfo{"polsplit",
                            "Splits the joint numerator TQ of the last polfitn or polfitn0 run in DIR (default: the\n"
                            "current directory) into each pair's amplitudes a (bump) and b (step): the pair adds\n"
                            "(a u + b)/(u^2 + 2 xi u + 1), u = s/s_k, as a multiplicity-2 entry of modes.id does.\n"
                            "Reads:  polfitn.json or polfitn0.json (the newer, when both are there), the run's\n"
                            "        covariance file covar.idn, for polfitn id.dat (its standard errors need the\n"
                            "        window's abscissae), and with --modes the run's modes.id.\n"
                            "Prints: which program's result it read and its verdict; each pair's s_k (in the unit of\n"
                            "        the run's abscissa s; id.dat holds log10 s), rho (its TRHO, ln s_k as modes.id\n"
                            "        holds it), xi, a and b, each with its standard error, scaled as the run's own:\n"
                            "        sqrt(covariance x CHI2/(M - Nump)), carried through the split (held: a value\n"
                            "        the run did not fit; -: not known); the constant TC.\n"
                            "\n"
                            "options:\n"
                            "  --modes FILE  also write a mode list (the modes.id layout, readable by polstrip and\n"
                            "                every fitting program): the active modes of the run's modes.id, then\n"
                            "                each pair as a multiplicity-2 entry. FILE is written whole or not at\n"
                            "                all (a temporary beside it, renamed into place); an existing FILE is\n"
                            "                left as it is\n"
                            "  --force       replace an existing FILE (a file or a symbolic link; never a folder,\n"
                            "                nor the run's own modes.id by any name)\n"
                            "  --help        print this text and exit\n"
                            "  --version     print the version and exit\n"
                            "\n"
                            "exit status: 0 split; 4 the run did not converge (the split of its last values is\n"
                            "printed, and FILE written, with a warning) or its values do not split (nothing\n"
                            "written); 1 bad input (no polfitn or polfitn0 result in DIR, a missing or garbled\n"
                            "summary, covariance, id.dat or modes.id: the message says what to run); 2 FILE not\n"
                            "written (it exists and --force is not given, it is the run's modes.id or a folder, or\n"
                            "a write failed: an existing FILE is then as it was) or standard output failed.\n"
                            "Standard errors that cannot be known (no covariance, M <= Nump) are shown as - with a\n"
                            "warning; they alone do not change the status.\n\n",
                            "[--modes FILE [--force]] [DIR]"};

// One run: read, split, write, report.
int split_last_run(pf::Output& out, const std::vector<std::string>& args) {
    // The arguments are checked in full before a file is touched, so a usage error costs no
    // reading and leaves nothing behind.
    const polsplit::Options options = polsplit::parse_options(args);
    // The flag makes modes.id a required input only when a list is to be written; a plain split
    // works in a folder without it.
    const polsplit::Run run = polsplit::read_last_run(options.dir, options.modes.has_value());
    // Values that do not split come back as done == false with a reason, not as an exception, so
    // report can still print the run's heading and choose the status.
    const polsplit::Split split = polsplit::split_run(run);
    // Only split.done is tested here, not the run's verdict: a run that did not converge still
    // gets its list, and report adds the warning. Writing comes before reporting because report
    // states the list as a fact; if write_whole throws, that line is never printed. The last
    // argument protects the modes.id that was just read from being replaced, even with --force.
    if (options.modes && split.done)
        polsplit::write_whole(*options.modes, polsplit::modes_text(run, split), options.force,
                              options.dir + "/modes.id");
    return polsplit::report(run, split, options, out);
}

}  // namespace

// split_last_run is passed as a callback and catches nothing itself, so its errors pass through to
// the runner.
int main(int argc, char** argv) {
    return pf::run_program_with_options(argc, argv, kInfo, pf::kNineDigitStyle, split_last_run);
}
