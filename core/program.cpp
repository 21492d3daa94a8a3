/*
 * Each entry point prepares the process first (signals, then the standard descriptors), then sorts
 * out the arguments, and hands the caller's body to run_body. Lone --help and --version requests
 * are answered by print_info and never reach the body. run_body owns the standard output object,
 * turns exceptions into a status and a message, and closes the output before the status is
 * returned. The preparation has to precede the opening of files, since it fills free descriptors 0
 * to 2.
 */
#include "program.h"

#include <fcntl.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "errors.h"
#include "temporaries.h"

namespace pf {
namespace {

// Standard streams that are closed are replaced by /dev/null, so that files
// opened later never take their descriptors. Returns whether stdout was closed.
bool occupy_closed_standard_streams() {
    // Asked before the loop, which would fill descriptor 1 and make a closed stream look open.
    bool stdout_closed = ::fcntl(STDOUT_FILENO, F_GETFD) == -1;
    while (true) {
        // open() returns the lowest free descriptor, so each pass plugs one gap. With only 1
        // closed, the first pass gets 1 and keeps it; the second gets 3, which is above
        // STDERR_FILENO, so it is closed and the loop ends.
        int fd = ::open("/dev/null", O_RDWR);
        if (fd < 0) break;
        if (fd > STDERR_FILENO) {
            ::close(fd);
            break;
        }
    }
    return stdout_closed;
}

// --help and --version: returns the exit status.
int print_info(const std::string& arg, const ProgramInfo& info, Style style) {
    Output out = Output::standard(style);
    if (arg == "--help") {
        out.record(
            std::string("usage: ") + info.name +
            (info.operand ? std::string(" ") + info.operand : " (run without arguments in the working directory)"));
        std::string usage = info.usage;
        std::size_t start = 0;
        // A final line feed adds no empty record, while an empty line inside the text gives one.
        // "ab\ncd" yields [0,2) and [3,5); start is then 6 and the loop ends.
        while (start < usage.size()) {
            std::size_t end = usage.find('\n', start);
            if (end == std::string::npos) end = usage.size();
            out.record(std::string_view(usage).substr(start, end - start));
            start = end + 1;
        }
        out.record(std::string("Documentation: man ") + info.name + "; doc/" + info.name +
                   ".md in share/doc/polfit/ of");
        out.record("               the installation (doc/README.md there lists every page).");
    } else {
        out.record(std::string(info.name) + " " + POLFIT_VERSION);
    }
    try {
        out.close();
    } catch (const OutputError& e) {
        print_message(info, e.what());
        return kStatusOutput;
    }
    return kStatusOk;
}

}  // namespace

void print_message(const ProgramInfo& info, const std::string& text) {
    // The text is an argument, not the format, so a "%" in a file name or operand prints as it
    // stands.
    std::fprintf(stderr, "%s: %s\n", info.name, text.c_str());
    std::fflush(stderr);
}

namespace {

// What every run does before it reads its arguments. Returns whether
// standard output was closed.
bool start_run() {
    // A closed pipe and a file size limit are write errors, reported below.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // A run interrupted by SIGTERM, SIGINT or SIGHUP leaves no temporary.
    remove_temporaries_on_signals();
    return occupy_closed_standard_streams();
}

// The body on the program's standard output, its early ends turned into
// messages and statuses.
int run_body(const ProgramInfo& info, Style style, bool stdout_closed, const std::function<int(Output& out)>& body) {
    Output out = Output::standard(style);
    // Descriptor 1 now leads to /dev/null, where writes succeed; the mark makes close() throw all
    // the same.
    if (stdout_closed) out.mark_failed("the stream is closed");
    int status = kStatusOk;
    std::string failure;
    try {
        status = body(out);
    } catch (const RunStop& stop) {
        status = kStatusInput;
        failure = stop.message;
    } catch (const InputError& e) {
        status = kStatusInput;
        failure = e.what();
    } catch (const OutputError& e) {
        status = kStatusOutput;
        // The handlers for particular types stand before std::exception: bad_alloc derives from it
        // and would otherwise be reported as an internal error.
        failure = e.what();
    } catch (const std::bad_alloc&) {
        status = kStatusInternal;
        failure = "out of memory";
    } catch (const std::exception& e) {
        status = kStatusInternal;
        failure = std::string("internal error: ") + e.what();
    }
    try {
        // Reached after a failed body too, so the records it had already written are still
        // flushed.
        out.close();
    } catch (const OutputError& e) {
        print_message(info, e.what());
        // An error status from the body outranks the output failure: status 1 stays 1, though both
        // messages are printed.
        if (status == kStatusOk || status > kStatusInternal) status = kStatusOutput;
    }
    // Empty when the body returned normally, so a nonzero status it chose itself prints nothing
    // here.
    if (!failure.empty()) print_message(info, failure);
    return status;
}

}  // namespace

int run_program(int argc, char** argv, const ProgramInfo& info, Style style,
                const std::function<int(Output& out, const std::optional<std::string>& operand)>& body) {
    const bool stdout_closed = start_run();

    std::optional<std::string> operand;
    if (argc > 1) {
        std::string arg = argv[1];
        if (argc == 2 && (arg == "--help" || arg == "--version")) return print_info(arg, info, style);
        if (!info.operand) {
            print_message(info, "unexpected argument \"" + arg + "\"; the program takes none (see --help)");
            return kStatusInput;
        }
        // "--help" followed by another argument also ends here, as does a lone "-".
        if (argc > 2 || arg.starts_with('-')) {
            print_message(info, "unexpected argument \"" + std::string(argv[argc - 1]) + "\" (usage: " + info.name +
                                    " " + info.operand + "; see --help)");
            return kStatusInput;
        }
        operand = std::move(arg);
    }
    return run_body(info, style, stdout_closed, [&](Output& out) { return body(out, operand); });
}

int run_program_with_options(int argc, char** argv, const ProgramInfo& info, Style style,
                             const std::function<int(Output& out, const std::vector<std::string>& args)>& body) {
    const bool stdout_closed = start_run();
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "--version"))
        return print_info(argv[1], info, style);
    const std::vector<std::string> args(argv + 1, argv + argc);
    return run_body(info, style, stdout_closed, [&](Output& out) { return body(out, args); });
}

int run_program(int argc, char** argv, const ProgramInfo& info, Style style,
                const std::function<void(Output& out)>& body) {
    // The two-parameter lambda selects the overload with an operand, so this does not call itself.
    return run_program(argc, argv, info, style, [&body](Output& out, const std::optional<std::string>&) {
        body(out);
        return kStatusOk;
    });
}

}  // namespace pf
