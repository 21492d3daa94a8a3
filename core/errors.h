// Ways a run ends early. Programs throw these; run_program() turns them into
// the message on standard error and the exit status.
#pragma once

#include <stdexcept>
#include <string>

namespace pf {

// Missing or unreadable input, a value that is not a number of its kind,
// input beyond a fixed capacity. Exit status 1. The message names the file.
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A record or a file that could not be written or closed. Exit status 2.
struct OutputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A check whose record the program has already printed on standard output
// and that ends the run at once ("N SHOULD BE AT MOST ", a bad multiplicity).
// It is an input error like the others: exit status 1, and `message` (naming
// the file and the value) on standard error, so that the stop is seen by a
// script that reads only the status.
struct RunStop {
    std::string message;
};

// The standard-error line of a limit stop: "input.id2: Nump = 100 is above
// 99", followed by `detail` when one is given.
inline std::string above_limit(const std::string& file, const char* name, long long value, long long limit,
                               const std::string& detail = "") {
    return file + ": " + name + " = " + std::to_string(value) + " is above " + std::to_string(limit) + detail;
}

// Exit statuses of every program of the suite.
inline constexpr int kStatusOk = 0;
inline constexpr int kStatusInput = 1;
inline constexpr int kStatusOutput = 2;
inline constexpr int kStatusInternal = 3;  // a fault of the program itself
// The run ended and wrote its results, but their answer is not sound: a
// summary of a fit that did not converge (polreport), a curve not
// identified (polident).
inline constexpr int kStatusNotConverged = 4;

}  // namespace pf
