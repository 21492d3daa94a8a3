// The frame of every program's run: --help and --version, standard output,
// and the translation of early ends into messages and exit statuses.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "output.h"

namespace pf {

struct ProgramInfo {
    const char* name;   // "polfit2"
    const char* usage;  // what --help prints: files read, files written
    // The one optional operand of a program that takes one, as its usage
    // line shows it ("[DIR]"); nullptr for a program run without arguments.
    const char* operand = nullptr;
};

// Writes "name: text" on standard error.
void print_message(const ProgramInfo& info, const std::string& text);

// Runs body(out, operand) with `out` the program's standard output and
// `operand` the argument given (none when absent). Returns the exit status:
// the body's; 1 after an InputError or a RunStop; 2 after an OutputError or
// when standard output could not be written (its message is printed after
// the run, so result files are still written in full). A status the body
// returns above kStatusInternal is a result of the run, not an error: like 0
// it becomes 2 when standard output could not be written.
// Messages on standard error read "name: message". SIGPIPE and SIGXFSZ are
// ignored (write errors instead); SIGTERM, SIGINT and SIGHUP remove the open
// result temporaries before they end the run (temporaries.h).
// Arguments: exactly one of --help and --version; otherwise none, or for a
// program with an operand at most one, not starting with "-".
int run_program(int argc, char** argv, const ProgramInfo& info, Style style,
                const std::function<int(Output& out, const std::optional<std::string>& operand)>& body);

// The frame of a program with options of its own: the same, but every
// argument (unless --help or --version stands alone) is handed to body,
// which reads them itself; info.operand is then the synopsis of all of
// them ("[--modes FILE [--force]] [DIR]").
int run_program_with_options(int argc, char** argv, const ProgramInfo& info, Style style,
                             const std::function<int(Output& out, const std::vector<std::string>& args)>& body);

// The frame of a program run without arguments, whose completed runs have
// the status 0.
int run_program(int argc, char** argv, const ProgramInfo& info, Style style,
                const std::function<void(Output& out)>& body);

}  // namespace pf
