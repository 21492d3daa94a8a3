// The inputs of a fitting run: its three files and the count limits of its
// settings.
#pragma once

#include <initializer_list>
#include <string>

#include "listread.h"
#include "output.h"

namespace pf {

// The settings file (may exist), the data file (must exist) and the mode list
// "modes.id" (may exist), opened together in this order at the start of a
// run, before anything is read, and closed together once the data are read.
struct RunInputs {
    ListReader settings;
    ListReader data;
    ListReader modes;
    void close();  // settings, data, modes
};
RunInputs open_inputs(const char* settings, const char* data);

// A count of the settings that the program checks against its limit.
struct CountLimit {
    const char* record_name;  // in the record on standard output ("N")
    const char* name;         // in the message on standard error ("Nump")
    long long max;
    std::string detail;  // after the message, or empty
};

// Above its limit: prints "<record_name> SHOULD BE AT MOST " max
// "; <record_name>=" value on the program's standard output and ends the run
// (RunStop, its message naming the file `in`).
void check_count(Output& out, const ListReader& in, const CountLimit& limit, long long value);

// The first approximation of the programs on "cpl.dat" (polfit2, polfit2e),
// one value a read statement: with flag 1 the two values `first` from
// "fstappr.id2"; with flag 2 `first`, then `amplitudes`, from "resu.id2", the
// results file of an earlier run. Any other flag reads nothing.
void read_cpl_first_approximation(int flag, std::initializer_list<double*> first,
                                  std::initializer_list<double*> amplitudes);

}  // namespace pf
