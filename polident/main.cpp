// polident: identifies the pole pairs of a curve in one command, every step
// a run of the suite's classic programs kept in its own folder.
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "classic.h"
#include "curve.h"
#include "errors.h"
#include "input_error.h"
#include "modes_file.h"
#include "outdir.h"
#include "output.h"
#include "report.h"
#include "result.h"
#include "road.h"
#include "text.h"

namespace fs = std::filesystem;
using namespace polident;

namespace {

// Printed by print_info for --help. The ranges of --pairs and --poles told here are enforced in
// parse, and the order behind "the worst" exit status is that of worst(), so a change in one place
// needs the other.
constexpr const char* kUsage =
    "usage: polident [options] CURVE...\n"
    "\n"
    "Identifies the modes of each CURVE from the curve alone:\n"
    "  y(s) = C + sum over pairs k of (a_k u + b_k)/(u^2 + 2 xi_k u + 1), u = s/s_k\n"
    "           + sum over real poles r of a_r/(1 + s/s_r)\n"
    "           + out-of-band terms: what modes below or above the points leave in\n"
    "             them (L s_lo/s, U s/s_hi, or a pair or pole fitted beyond them)\n"
    "           + a drift D log10(s/s_lo), and the known modes of --modes.\n"
    "Each count and term is taken in by its evidence (BIC): the simplest model\n"
    "that reaches the noise, then one more only when it fits clearly better. A\n"
    "pair with xi >= 1 is reported as its two real poles. Pairs alone (at most 4,\n"
    "unweighted) are refined by the classic program polfitn0; otherwise the answer\n"
    "is the in-process fit, cross-checked by polfitn0 two pairs at a time; each run\n"
    "in its own folder DIR/steps/NN-program-what/.\n"
    "\n"
    "CURVE: a text file of points s (> 0, the abscissa itself, not its logarithm),\n"
    "y and optionally a standard deviation, separated by blanks, tabs, commas or\n"
    "semicolons; between tabs or semicolons a comma is a decimal comma (0,5<TAB>1,25\n"
    "or 0,5;1,25); '#' comment lines and one header line allowed; any order of s.\n"
    "The suite's id.dat (a count, then log10 s and y) and cpl.dat (a count, then s\n"
    "and y) layouts are recognised by their count. A regular file of at most 100000\n"
    "points, lines of at most 4096 characters, 32 MiB in all.\n"
    "\n"
    "options:\n"
    "  --pairs N        the number of pole pairs, 1..10 (default: chosen by polident)\n"
    "  --poles M        the number of real poles, 0..10 (default: chosen by polident)\n"
    "  --weights W      column: each point by 1/sigma when the curve has a standard\n"
    "                   deviation column (the default); none: every point 1;\n"
    "                   relative: sigma taken proportional to |y|\n"
    "  --modes FILE     known modes (the modes.id layout, rho = ln s), subtracted\n"
    "                   first and carried into the result\n"
    "  --window LO:HI   fit only the points with LO <= s <= HI (either may be empty)\n"
    "  --out DIR        the output folder (default: <curve name>.polident here);\n"
    "                   with several curves, the folder that holds their folders\n"
    "  --force          replace an earlier result of polident: a folder holding\n"
    "                   its marker .polident (or an empty folder); never anything\n"
    "                   else, nor a symbolic link, ., .., the working folder, a\n"
    "                   folder that holds it or a file read (status 2)\n"
    "  --quiet          no progress lines on standard error\n"
    "  --jobs J         identify J curves at a time (default 1)\n"
    "  --plots          draw the PNG plots with gnuplot (by default drawn only when\n"
    "                   one curve is given and standard output is a terminal)\n"
    "  --no-plots       no plots and no plot files\n"
    "  --starts-only    no classic step: the in-process fit, with its own standard\n"
    "                   errors, judged by the same verdict\n"
    "  --pairs-first    each pair by polfit2 (the others subtracted) before the\n"
    "                   joint fit (slower; not better on the generated curves)\n"
    "  --help           print this text and exit\n"
    "  --version        print the version and exit\n"
    "\n"
    "writes in DIR: modes.id (the known modes, every identified pair and real pole,\n"
    "readable by polstrip and every fitting program), result.json, result.txt (also\n"
    "printed on standard output), steps/, plots.gp (gnuplot plots.gp draws fit.png,\n"
    "residuals.png, chi2.png when a step made three iterations or more, and\n"
    "stability.png) and, when drawn, the PNG files; last, the marker\n"
    "file .polident. DIR is built beside it as .DIR.polident-tmp and renamed into\n"
    "place when complete: an earlier DIR stays whole until then, and a run that\n"
    "fails, loses to another run writing DIR, or ends by SIGINT, SIGTERM or SIGHUP\n"
    "(its classic step killed) leaves it as it was, with nothing beside it. After\n"
    "SIGKILL the temporary folder stays; the next run for DIR removes it.\n"
    "\n"
    "exit status: 0 identified, 4 not identified (the reasons on standard error and\n"
    "in result.json), 1 bad input, 2 output failure; with several curves the worst.\n"
    "\n"
    "Documentation: man polident; doc/guide.md and doc/polident.md in\n"
    "               share/doc/polfit/ of the installation.\n";

// The command line after parse. out_given is kept beside out because the meaning of --out depends
// on the number of curves, known only once all arguments are read: main then takes it as the
// folder itself or as the parent of several.
struct Options {
    Settings settings;
    std::string modes_file, out;
    bool force = false, quiet = false, out_given = false;
    int jobs = 1;
    std::vector<std::string> curves;
    bool draw_plots = false;  // the PNG files drawn (see Settings::Plots)
};

// Thrown by parse for a bad command line. main catches it before anything is read or created, adds
// the hint to --help and returns pf::kStatusInput.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Refuses infinities and NaN as well, so the comparison of the window's two ends in parse deals
// with ordinary numbers.
bool parse_double(const std::string& t, double& v) { return parse_whole(t, v) && std::isfinite(v); }

// Reads the arguments from left to right into Options; a repeated option overwrites its earlier
// value, so the last of --plots and --no-plots decides. The settings that depend on the number of
// curves (threads, draw_plots) are worked out after the loop.
Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the option's value and advances the loop's own index, so that
        // the loop does not see it again. The value is taken as it stands, even with a leading
        // minus, as in --window -1:5.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError(a + " needs a value");
            return argv[++i];
        };
        if (a == "--pairs") {
            const std::string v = value();
            // 0 is refused here because in Settings it means that the count is chosen by polident;
            // leaving the option out is the way to ask for that.
            if (!parse_whole(v, o.settings.pairs) || o.settings.pairs < 1 || o.settings.pairs > 10)
                throw UsageError("--pairs " + v + ": a number of pairs from 1 to 10 is expected");
        } else if (a == "--poles") {
            const std::string v = value();
            if (!parse_whole(v, o.settings.poles) || o.settings.poles < 0 || o.settings.poles > 10)
                throw UsageError("--poles " + v + ": a number of real poles from 0 to 10 is expected");
        } else if (a == "--weights") {
            const std::string v = value();
            if (v == "column")
                o.settings.weights = ident::Weights::Column;
            else if (v == "none")
                o.settings.weights = ident::Weights::None;
            else if (v == "relative")
                o.settings.weights = ident::Weights::Relative;
            else
                throw UsageError("--weights " + v + ": column, none or relative is expected");
        } else if (a == "--modes") {
            o.modes_file = value();
        } else if (a == "--window") {
            const std::string v = value();
            const auto colon = v.find(':');
            double lo = 0, hi = 0;
            const std::string l = colon == std::string::npos ? "" : v.substr(0, colon);
            const std::string h = colon == std::string::npos ? "" : v.substr(colon + 1);
            // An empty side leaves that end open: "0.5:20" sets both, "0.5:" only lo, ":20" only
            // hi. A lone ":" or a value without a colon is an error.
            if (colon == std::string::npos || (l.empty() && h.empty()) || (!l.empty() && !parse_double(l, lo)) ||
                (!h.empty() && !parse_double(h, hi)))
                throw UsageError("--window " + v + ": LO:HI is expected (abscissae, either may be empty)");
            if (!l.empty()) o.settings.lo = lo;
            if (!h.empty()) o.settings.hi = hi;
            // Compared only when both ends were given, since a missing one still holds 0 in its
            // local variable. Equal ends are refused too.
            if (o.settings.lo && o.settings.hi && !(lo < hi))
                throw UsageError("--window " + v + ": LO must be below HI");
        } else if (a == "--out") {
            o.out = value();
            o.out_given = true;
        } else if (a == "--jobs") {
            const std::string v = value();
            if (!parse_whole(v, o.jobs) || o.jobs < 1 || o.jobs > 1024)
                throw UsageError("--jobs " + v + ": a number from 1 to 1024 is expected");
        } else if (a == "--force") {
            o.force = true;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a == "--no-plots") {
            o.settings.plots = Settings::Plots::Never;
        } else if (a == "--plots") {
            o.settings.plots = Settings::Plots::Always;
        } else if (a == "--pairs-first") {
            o.settings.pairs_first = true;
        } else if (a == "--starts-only") {
            o.settings.starts_only = true;
        } else if (a == "--") {
            // After "--" the remaining arguments are curves, which admits file names that begin
            // with a minus.
            for (++i; i < argc; ++i) o.curves.push_back(argv[i]);
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" is too short for this test and falls through to the curve names.
            throw UsageError("unknown option " + a);
        } else {
            o.curves.push_back(a);
        }
    }
    if (o.curves.empty()) throw UsageError("no curve given");
    // The cores left by the curves identified side by side speed up each
    // curve's own comparisons (at most four: more gain little).
    const int side_by_side = std::max(1, std::min<int>(o.jobs, static_cast<int>(o.curves.size())));
    // hardware_concurrency may return 0 when the number is not known; that counts as one core.
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    // With 8 cores, --jobs 4 and 3 curves, 3 run side by side and each gets 8 / 3 = 2 threads. One
    // curve on 16 cores is held at 4, and more curves than cores give 0, raised to 1.
    o.settings.threads = std::clamp(cores / side_by_side, 1, 4);
    // Drawing the plots takes longer than identifying a curve (gnuplot's
    // start alone, measured): by default only for one curve looked at on a
    // terminal.
    o.draw_plots = o.settings.plots == Settings::Plots::Always ||
                   (o.settings.plots == Settings::Plots::Auto && o.curves.size() == 1 && ::isatty(STDOUT_FILENO) == 1);
    return o;
}

// The file name without its folder and last extension: runs/a.b.dat gives a.b. Curves from
// different folders can therefore get the same stem, which main checks before starting.
std::string stem_of(const std::string& file) { return fs::path(file).stem().string(); }

std::mutex g_err;
// The one way for the workers to write on standard error: the lock keeps lines of curves
// identified side by side from mixing.
void say(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_err);
    std::fprintf(stderr, "%s\n", line.c_str());
}

// SIGINT, SIGTERM and SIGHUP are blocked in every thread and read by one:
// the first cancels the run (the children killed, the workers stopped at
// their next step, which throws Cancelled, so that their folders are
// discarded); main then ends the process by that signal.
class SignalWatch {
public:
    // Must run before the workers are started: a new thread inherits the signal mask of its
    // creator, and a thread with these signals unblocked could be given one and end the process by
    // the default action, past the discarding of the folders.
    SignalWatch() {
        sigemptyset(&set_);
        for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set_, s);
        ::pthread_sigmask(SIG_BLOCK, &set_, nullptr);
        // A signalfd delivers only signals that are blocked, hence the mask set before it.
        fd_ = ::signalfd(-1, &set_, SFD_CLOEXEC);
        // Written by stop() to wake the watching thread, which otherwise waits in poll without a
        // time limit.
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        if (fd_ >= 0 && stop_ >= 0) {
            thread_ = std::thread([this] { watch(); });
        } else {
            // Not watched: the signals end the process as they would have.
            close_fds();
            ::pthread_sigmask(SIG_UNBLOCK, &set_, nullptr);
        }
    }
    // stop() may run twice, as after main's own call: the thread is then no longer joinable and
    // the descriptors are already -1.
    ~SignalWatch() { stop(); }
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // A signal received or waiting to be read.
    bool interrupted() const {
        // The recorded signal is not enough: one may have arrived that the watching thread has not
        // read yet. Blocked signals stay pending until read, so sigpending shows it, and a worker
        // about to put a folder in place sees it at once.
        if (signal_.load() != 0) return true;
        sigset_t pending;
        if (::sigpending(&pending) != 0) return false;
        for (const int s : {SIGINT, SIGTERM, SIGHUP})
            if (sigismember(&pending, s) == 1) return true;
        return false;
    }
    int received() const { return signal_.load(); }

    // Ends the watch; the signals stay blocked until release() (one received
    // meanwhile then ends the process).
    void stop() {
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            // An eventfd takes exactly eight bytes, hence the 64-bit value; only a write broken
            // off by a signal handler is repeated.
            while (::write(stop_, &one, sizeof one) < 0 && errno == EINTR) {
            }
            // Joined before the descriptors are closed, as the thread still polls them and their
            // numbers could be reused by another open.
            thread_.join();
        }
        close_fds();
    }
    // Ends the process by signal s, the default action restored.
    [[noreturn]] void end_by(int s) {
        std::fflush(stderr);
        // The raised signal is still blocked here, so it stays pending until release() unblocks
        // it; the default action then ends the process. The parent thus sees a death by that
        // signal instead of an ordinary exit status.
        std::signal(s, SIG_DFL);
        ::raise(s);
        release();
        std::_Exit(128 + s);  // not reached
    }
    void release() { ::pthread_sigmask(SIG_UNBLOCK, &set_, nullptr); }

private:
    // Runs in its own thread until stop() writes to the eventfd. It goes on after the first
    // signal, so that later ones are read and dropped.
    void watch() {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[0].revents & POLLIN) {
                signalfd_siginfo si{};
                // The read comes first in the condition on purpose: a second signal must be taken
                // off the descriptor even though it is ignored, or poll would return at once again
                // and again.
                if (::read(fd_, &si, sizeof si) == static_cast<ssize_t>(sizeof si) && signal_.load() == 0) {
                    // Set before the children are killed, so that a worker whose child ends by
                    // this already finds interrupted() true.
                    signal_ = static_cast<int>(si.ssi_signo);
                    cancel_children();
                }
            }
            // Looked at after the signal, so that a signal ready together with the stop request is
            // still recorded for main.
            if (fds[1].revents & POLLIN) return;
        }
    }
    void close_fds() {
        if (fd_ >= 0) ::close(fd_);
        if (stop_ >= 0) ::close(stop_);
        fd_ = stop_ = -1;
    }

    sigset_t set_;
    int fd_ = -1, stop_ = -1;
    // Written by the watching thread and read by the workers and main without a lock; 0 means none
    // received.
    std::atomic<int> signal_{0};
    std::thread thread_;
};

// What remains of a curve for the final output. Each worker writes only the entry of the curve it
// took, so the entries need no lock. table stays empty when no result was produced.
struct Outcome {
    int status = 0;
    std::string table;  // result.txt
    std::string line;   // for the table of all
};

// An identification whose results are written once its plots are drawn.
struct Pending {
    std::size_t index = 0;  // of the curve
    // pngs is empty when nothing is to be drawn for this curve. The worker then completes it at
    // once instead of keeping it for a batch.
    std::string shown, target, pngs;
    Result id;
    ResultFolder folder;  // where it is written
};

// The identification's texts naming its temporary folder, naming the target.
void show_target(Result& id, const ResultFolder& folder) {
    // Needed before the results are written or printed: the temporary folder no longer has that
    // name after the commit, so a path through it would lead nowhere.
    for (auto* texts : {&id.notes, &id.reasons})
        for (auto& t : *texts) t = folder.shown(t);
    for (auto& st : id.steps) {
        st.verdict = folder.shown(st.verdict);
        for (auto& r : st.reasons) r = folder.shown(r);
    }
}

// Reads and identifies one curve in a new folder beside its target,
// writing its steps and plot files. Returns true when its results are still
// to be written (then in pending), false when the outcome is final (bad
// input, an output failure: the folder discarded).
bool identify_one(const std::string& file, const std::string& dir, const Options& o, const FolderRules& rules,
                  const std::vector<KnownMode>& known, const Programs& programs, Outcome& out, Pending& pending) {
    const std::string shown = file;
    Curve curve;
    // The curve is read before the folder is prepared, so that a bad file leaves no trace beside
    // the target.
    try {
        curve = read_curve(file);
    } catch (const CurveError& e) {
        say(std::string("polident: ") + e.what());
        out.status = pf::kStatusInput;
        out.line = shown + "  bad input";
        return false;
    }
    // A reference into pending, not a local: on success the folder has to outlive this function,
    // until complete commits or discards it.
    ResultFolder& folder = pending.folder;
    try {
        folder = ResultFolder::prepare(dir, o.force, rules);
    } catch (const pf::OutputError& e) {
        say(std::string("polident: ") + e.what());
        out.status = pf::kStatusOutput;
        out.line = shown + "  output failure";
        return false;
    }
    auto progress = [&](const std::string& step, const std::string& verdict) {
        if (!o.quiet) say("polident: " + shown + ": " + folder.shown(step) + ": " + folder.shown(verdict));
    };
    try {
        pending.shown = shown;
        pending.target = dir;
        pending.id = identify_curve(curve, known, o.settings, programs, folder.temp(), progress);
        pending.pngs.clear();
        if (o.settings.plots != Settings::Plots::Never && pending.id.status != pf::kStatusOutput) {
            Axes axes;
            // The column names label the axes only when both are there; one name alone leaves the
            // default Axes.
            if (curve.names.size() >= 2 && !curve.names[0].empty() && !curve.names[1].empty())
                axes = {curve.names[0], curve.names[1]};
            pending.pngs = write_plot_files(pending.id, folder.temp(), axes);
            if (pending.pngs.empty()) {
                pending.id.notes.push_back("nothing to plot");
            } else if (!o.draw_plots) {
                pending.id.notes.push_back(
                    "plots not drawn (plots.gp draws them: gnuplot plots.gp in this folder; --plots draws them at "
                    "once)");
                pending.pngs.clear();
            }
        }
        // The points are kept for the plots only.
        pending.id.s.clear();
        pending.id.y.clear();
        pending.id.model.clear();
        pending.id.contributions.clear();
        // True also for a curve not identified and for a status of output failure: complete tells
        // these apart and settles the folder.
        return true;
    } catch (const ident::InputError& e) {
        say("polident: " + file + ": " + folder.shown(e.what()));
        out.status = pf::kStatusInput;
        out.line = shown + "  bad input";
    } catch (const pf::OutputError& e) {
        say("polident: " + folder.shown(e.what()));
        out.status = pf::kStatusOutput;
        out.line = shown + "  output failure";
    }
    // Reached only from the two handlers above. Cancelled is left to the worker, where the folder
    // goes with its Pending.
    folder.discard();
    return false;
}

// A step that ended with an output failure: what its program said (its
// folder is discarded with the result).
void say_step_failure(const Pending& p) {
    if (p.id.steps.empty()) return;
    // The last step recorded is taken as the one that failed. Its name is also the name of its
    // folder under steps/.
    const std::string& step = p.id.steps.back().name;
    std::string text;
    try {
        // Must be read before the folder is discarded. A missing or unreadable file is passed
        // over, as the failure itself has already been reported by complete.
        text = file_text(p.folder.temp() + "/steps/" + step + "/stderr.txt");
    } catch (const std::exception&) {
        return;
    }
    // Prints the text line by line under the curve's and the step's name, without the empty lines;
    // a last line without a newline counts too. "a\n\nb" gives two messages, a and b.
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        if (nl > pos) say("polident: " + p.shown + ": " + step + ": " + text.substr(pos, nl - pos));
        pos = nl + 1;
    }
}

// Draws the plots of the pending identifications with one gnuplot run, then
// writes their results and puts each folder in place (not once the run is
// interrupted: Cancelled).
void complete(std::vector<Pending>& batch, const Options& o, std::vector<Outcome>& outcomes, const SignalWatch& watch) {
    std::vector<std::pair<std::string, std::string>> folders;
    for (const auto& p : batch)
        if (!p.pngs.empty()) folders.emplace_back(p.folder.temp(), p.pngs);
    const auto notes = draw_plots(folders);
    // Advances only for the entries that were handed to draw_plots, in the same order. With plots
    // for the first and third of three curves, notes[0] goes to the first and notes[1] to the
    // third.
    std::size_t next_note = 0;
    for (auto& p : batch) {
        Outcome& out = outcomes[p.index];
        Result& id = p.id;
        if (!p.pngs.empty()) id.notes.push_back(notes[next_note++]);
        show_target(id, p.folder);
        // An output failure found during the identification: nothing is written or committed. The
        // messages come before the discard because say_step_failure reads from the temporary
        // folder.
        if (id.status == pf::kStatusOutput) {
            // Without the hints to the step's files: they are discarded with the folder.
            for (const auto& r : id.reasons) say("polident: " + p.shown + ": " + r.substr(0, r.find(" (see ")));
            say_step_failure(p);
            say("polident: " + p.target + ": not written (an earlier folder of that name is left as it was)");
            p.folder.discard();
            out.status = pf::kStatusOutput;
            out.line = p.shown + "  output failure";
            continue;
        }
        std::string problem;
        try {
            write_results(id, p.folder.temp());
            // The last look before the commit replaces an earlier folder. A signal seen here
            // leaves that folder as it was, and the exception drops the rest of the batch with it.
            if (watch.interrupted()) throw Cancelled{};
            problem = p.folder.commit();
        } catch (const pf::OutputError& e) {
            say("polident: " + p.folder.shown(e.what()));
            p.folder.discard();
            out.status = pf::kStatusOutput;
            out.line = p.shown + "  output failure";
            continue;
        }
        // A problem returned by commit, unlike an exception, does not drop the result: the table
        // and the line are still filled in below, but the status becomes an output failure.
        if (!problem.empty()) say("polident: " + problem);
        out.status = problem.empty() ? id.status : pf::kStatusOutput;
        out.table = ident::result_table(id);
        std::string positions;
        for (const auto& pr : id.pairs) {
            char buf[48];
            // Position and damping as the closing table shows them: 0.0123456 with xi 0.25 becomes
            // " 0.012346/0.250".
            std::snprintf(buf, sizeof buf, " %.5g/%.3f", pr.position, pr.xi);
            positions += buf;
        }
        char buf[256];
        // The widths match the heading printed in main, so change both together. A longer curve
        // name shifts its row, and a very long one is cut at the buffer's end; the positions are
        // appended afterwards and are not cut.
        std::snprintf(buf, sizeof buf, "%-28s %-15s %5zu  %-12s", p.shown.c_str(), ident::verdict_words(id.verdict),
                      id.pairs.size(), id.pairs_chosen_by.c_str());
        out.line = buf + positions;
        if (!o.quiet) say("polident: " + p.shown + ": " + ident::verdict_words(id.verdict));
        if (id.status == kStatusNotIdentified)
            for (const auto& r : id.reasons) say("polident: " + p.shown + ": not identified: " + r);
    }
    // Empties the caller's vector, which the worker goes on filling with its next batch.
    batch.clear();
}

// --help or --version on standard output; returns the exit status (a
// failed write: pf::kStatusOutput, without a message).
int print_info(bool help) {
    // Goes through pf::Output instead of printf so that a failed write, such as on a full disk,
    // reaches the exit status; close is inside the try block for the same reason.
    try {
        auto out = pf::Output::standard(pf::kNineDigitStyle);
        if (help)
            out.text(kUsage);
        else
            out.record(std::string("polident ") + POLFIT_VERSION);
        out.close();
    } catch (const pf::OutputError&) {
        return pf::kStatusOutput;
    }
    return pf::kStatusOk;
}

// The statuses are not ordered by their numbers, so a plain maximum would be wrong: not identified
// (4) ranks below bad input (1), which ranks below an output failure (2). worst(4, 1) gives 1.
int worst(int a, int b) {
    auto rank = [](int s) {
        return s == pf::kStatusOutput ? 3 : s == pf::kStatusInput ? 2 : s == kStatusNotIdentified ? 1 : 0;
    };
    return rank(a) >= rank(b) ? a : b;
}

}  // namespace

// Checks the command line, the modes, the programs and the folder names first, so that such errors
// stop the run before any curve is worked on. Then the workers share the curves, and the table is
// printed once they have all ended.
int main(int argc, char** argv) {
    // A closed pipe and a file size limit are write errors, reported
    // (gnuplot's standard input, standard output, the result files).
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // Answered before parse, which would refuse either one as an unknown option.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0))
        return print_info(std::strcmp(argv[1], "--help") == 0);
    Options o;
    try {
        o = parse(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "polident: %s\n(polident --help tells the options)\n", e.what());
        return pf::kStatusInput;
    }
    std::vector<KnownMode> known;
    if (!o.modes_file.empty()) {
        try {
            known = read_modes(o.modes_file);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "polident: --modes %s\n", e.what());
            return pf::kStatusInput;
        }
    }
    Programs programs;
    // With --starts-only no program is looked for, so that such a run works where the classic
    // programs are not installed. polfit2 is required only by --pairs-first.
    if (!o.settings.starts_only) {
        try {
            programs = Programs::locate(o.settings.pairs_first ? std::vector<std::string>{"polfitn0", "polfit2"}
                                                               : std::vector<std::string>{"polfitn0"});
        } catch (const std::exception& e) {
            std::fprintf(stderr, "polident: %s\n", e.what());
            return pf::kStatusInput;
        }
    }
    // The output folders: one per curve, named after it.
    std::vector<std::string> dirs;
    std::map<std::string, std::string> seen;
    for (const auto& c : o.curves) {
        // --out names the folder itself for one curve and the parent for several: with --out res,
        // the curves a.dat and b.dat go to res/a.polident and res/b.polident.
        std::string dir = o.out_given && o.curves.size() == 1 ? o.out : stem_of(c) + ".polident";
        if (o.out_given && o.curves.size() > 1) dir = (fs::path(o.out) / dir).string();
        // Checked for all curves before any is started, since two workers would otherwise write
        // for the same target. x/a.dat and y/a.txt both give a.polident and are refused.
        if (const auto it = seen.find(dir); it != seen.end()) {
            std::fprintf(stderr, "polident: %s and %s would share the output folder %s\n", it->second.c_str(),
                         c.c_str(), dir.c_str());
            return pf::kStatusInput;
        }
        seen[dir] = c;
        dirs.push_back(dir);
    }
    // What the output folders are checked against: the working folder and
    // the folders of the files read.
    std::vector<std::string> inputs = o.curves;
    if (!o.modes_file.empty()) inputs.push_back(o.modes_file);
    std::error_code ec;
    const std::string cwd = fs::canonical(fs::current_path(ec), ec).string();
    const FolderRules rules(cwd, inputs);
    // Each folder holds two descriptors (locks) until its results are
    // written: a batch of plots holds many.
    if (rlimit fl{}; ::getrlimit(RLIMIT_NOFILE, &fl) == 0 && fl.rlim_cur < fl.rlim_max) {
        fl.rlim_cur = std::min<rlim_t>(fl.rlim_max, 65536);
        ::setrlimit(RLIMIT_NOFILE, &fl);
    }

    // Made before the pool, whose threads take over the blocked signals from this one.
    SignalWatch watch;
    // Sized at once and not grown later, so the workers can hold references into it while others
    // write their own entries.
    std::vector<Outcome> outcomes(o.curves.size());
    std::atomic<std::size_t> next{0};
    // A worker completes the curves whose plots are drawn in batches (one
    // gnuplot run draws the plots of a batch), any other at once.
    constexpr std::size_t kBatch = 32;
    auto worker = [&]() {
        std::vector<Pending> batch;
        try {
            // The shared counter hands each index to one worker. The interruption is tested before
            // an index is taken, so no further curve is started after a signal.
            for (std::size_t i; !watch.interrupted() && (i = next++) < o.curves.size();) {
                Pending p;
                p.index = i;
                if (!identify_one(o.curves[i], dirs[i], o, rules, known, programs, outcomes[i], p)) continue;
                if (p.pngs.empty()) {
                    // complete works on a vector, so a curve without plots to draw goes in as a
                    // batch of one and does not wait for the others.
                    std::vector<Pending> one;
                    one.push_back(std::move(p));
                    complete(one, o, outcomes, watch);
                } else {
                    batch.push_back(std::move(p));
                    if (batch.size() >= kBatch) complete(batch, o, outcomes, watch);
                }
            }
            // The rest of the last batch, fewer than kBatch curves. Also reached when a signal
            // ended the loop; complete then throws Cancelled before a commit.
            complete(batch, o, outcomes, watch);
        } catch (const Cancelled&) {
            // The folders not yet in place are discarded with the batch.
        }
    };
    const int threads = std::min<int>(o.jobs, static_cast<int>(o.curves.size()));
    std::vector<std::thread> pool;
    // Counts from 1 because the main thread works as well: --jobs 1 starts no further thread.
    for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (auto& t : pool) t.join();
    watch.stop();
    // Only after the join, when no worker still holds a temporary folder. A signal that arrived
    // too late for the watching thread is still pending and takes effect in release() below.
    if (const int s = watch.received()) watch.end_by(s);
    // Every folder is in place or discarded: from here on the signals end
    // the process at once (a table blocked on a pipe included).
    watch.release();

    int status = pf::kStatusOk;
    for (const auto& r : outcomes) status = worst(status, r.status);
    try {
        auto out = pf::Output::standard(pf::kNineDigitStyle);
        // A single curve prints its whole result table, empty if it failed, the reason then being
        // on standard error. Several print one line each, in the order of the command line and not
        // in that of completion.
        if (o.curves.size() == 1) {
            out.text(outcomes[0].table);
        } else {
            char head[160];
            std::snprintf(head, sizeof head, "%-28s %-15s %5s  %-12s %s", "curve", "verdict", "pairs", "chosen by",
                          "position/xi of each pair");
            out.record(head);
            for (const auto& r : outcomes) out.record(r.line);
        }
        out.close();
    } catch (const pf::OutputError& e) {
        std::fprintf(stderr, "polident: %s\n", e.what());
        // The folders stay in place, but a table that could not be written overrides even a status
        // of identified.
        status = pf::kStatusOutput;
    }
    return status;
}
