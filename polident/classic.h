// Running the suite's classic programs, one step folder per run; what each
// run leaves is read by run_summary.h.
//
// A step is a folder DIR/steps/NN-program-what/ holding the program's input
// files; the program is started there without arguments (a fixed path, no
// shell), its standard output saved as stdout.txt and its
// standard error as stderr.txt. Running the program again in that folder
// gives the same files.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "output.h"
#include "run_summary.h"
#include "text.h"

namespace polident {

// Where the classic programs are: beside the polident executable, or in
// the build tree (../<program>/<program> from polident's folder).
class Programs {
public:
    // Locates the programs from polident's own executable. Throws
    // std::runtime_error naming the program when one is missing.
    static Programs locate(const std::vector<std::string>& needed);
    const std::string& path(const std::string& program) const;

private:
    std::vector<std::pair<std::string, std::string>> paths_;
};

struct StepFile {
    std::string name;
    std::string content;
};

// Thrown once the run is cancelled by run_child (so by run_step and
// draw_plots) and write_text_file. It derives from no std::exception, so
// that no catch (const std::exception&) takes it for a failed step.
struct Cancelled {};

// Cancels the run: every child running now is killed (SIGKILL) and every
// later run_child, run_step and write_text_file throws Cancelled. Safe
// from any thread (not from a signal handler).
void cancel_children();
bool cancelled();

// Runs exe (argv[0] = arg0, no shell) in folder dir (polident's own when
// dir is empty) and waits for it. Its standard input is /dev/null or, when
// input is given, a pipe fed with *input (a child that stops early closes
// the pipe and its status tells); its standard output and standard error go
// to the files out and err (relative to dir, created or truncated). It gets
// no signal polident blocks, and is killed when the thread that started it
// ends (polident killed). Returns its exit status, 128 + n when signal n
// ended it, 127 when it could not be started or waited for; throws Cancelled.
int run_child(const std::string& exe, const char* arg0, const std::string& dir, const std::string* input,
              const char* out, const char* err);

// Creates the step folder, writes the files, runs the program; returns its
// exit status (127 when it could not be started, 128 + n when signal n
// ended it). Throws pf::OutputError when the folder or a file cannot be
// written, Cancelled.
int run_step(const Programs& programs, const std::string& step_dir, const std::string& program,
             const std::vector<StepFile>& files);

// Replaces the file by text. Throws pf::OutputError, Cancelled.
void write_text_file(const std::string& path, std::string_view text);

// Writes dir/README.txt (the folder created when missing). Throws pf::OutputError.
void run_step_note(const std::string& dir, const std::string& text);

}  // namespace polident
