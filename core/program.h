// The frame of every program's run: --help and --version, standard output,
// and the translation of early ends into messages and exit statuses.
#pragma once

#include <functional>

#include "output.h"

namespace pf {

struct ProgramInfo {
    const char* name;   // "polfit2"
    const char* usage;  // what --help prints: files read, files written
};

// Runs body(out) with `out` the program's standard output. Returns the exit
// status: 0 on success; 1 after an InputError or a RunStop; 2 after an
// OutputError or when standard output could not be written (its message is
// printed after the run, so result files are still written in full).
// Messages on standard error read "name: message".
// Arguments: none for a run, or exactly one of --help and --version.
int run_program(int argc, char** argv, const ProgramInfo& info, Style style,
                const std::function<void(Output& out)>& body);

}  // namespace pf
