// The inputs of a fitting run: its three files and the count limits of its
// settings.
#pragma once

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
    std::string detail;       // after the message, or empty
};

// Above its limit: prints "<record_name> SHOULD BE AT MOST " max
// "; <record_name>=" value on the program's standard output and ends the run
// (RunStop, its message naming the file `in`).
void check_count(Output& out, const ListReader& in, const CountLimit& limit, long long value);

}  // namespace pf
