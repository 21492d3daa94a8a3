/*
 * Finds the suite's programs and runs them as child processes, one step folder at a time, in a way
 * any thread can cancel. A step writes its input files, looks up the program's path, then forks,
 * feeds, waits for and reaps the child. The list of running children and the cancel flag are
 * shared by the whole process. The flag is set and the fork made under one mutex, so a child is
 * either listed in time to be killed or never started.
 */
#include "classic.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "errors.h"
#include "output.h"
#include "text.h"

extern char** environ;

namespace polident {
namespace fs = std::filesystem;

Programs Programs::locate(const std::vector<std::string>& needed) {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    const fs::path dir = ec ? fs::path(".") : self.parent_path();
    Programs p;
    for (const auto& name : needed) {
        // The folder of the executable wins over the build tree: from /b/polident/polident,
        // "polfitn" is sought as /b/polident/polfitn, then /b/polfitn/polfitn.
        const fs::path candidates[] = {dir / name, dir.parent_path() / name / name};
        std::string found;
        for (const auto& c : candidates)
            if (::access(c.c_str(), X_OK) == 0 && fs::is_regular_file(c, ec)) {
                found = c.string();
                break;
            }
        if (found.empty())
            throw std::runtime_error("the classic program " + name + " is neither beside polident (" + dir.string() +
                                     ") nor in its build tree");
        p.paths_.emplace_back(name, found);
    }
    return p;
}

// Knows only the names given to locate; another name is a programming error, hence logic_error.
const std::string& Programs::path(const std::string& program) const {
    for (const auto& [n, p] : paths_)
        if (n == program) return p;
    throw std::logic_error("program not located: " + program);
}

namespace {

// An existing folder is no error, and files of the same name are replaced. A cancellation surfaces
// at the first file, after the folder is made.
void write_files(const std::string& dir, const std::vector<StepFile>& files) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw pf::OutputError(dir + ": cannot create the folder: " + ec.message());
    for (const auto& f : files) write_text_file(dir + "/" + f.name, f.content);
}

// The children running now, so that a cancellation ends them. A child is
// listed from its fork to its end (waited for, not yet reaped: its pid
// cannot be taken by another process meanwhile).
std::mutex g_children_mutex;
std::vector<pid_t> g_children;
// Atomic because check_cancelled reads it without the mutex.
std::atomic<bool> g_cancelled{false};

void check_cancelled() {
    if (g_cancelled.load()) throw Cancelled{};
}

// Between fork and exec in the child: async-signal-safe calls only.
[[noreturn]] void exec_child(const char* exe, char* const argv[], const char* dir, int input_fd, const char* out,
                             const char* err, pid_t parent, const sigset_t* mask) {
    // Killed with polident: with the thread that started it (which waits for it).
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
    ::sigprocmask(SIG_SETMASK, mask, nullptr);
    // Must come before the opens below, since out and err are relative to dir.
    if (dir && ::chdir(dir) != 0) ::_exit(127);
    // dup2 leaves the copy without close-on-exec, so it survives execve although the pipe's own
    // ends do not. A failed open arrives here as -1 and ends the child with 127.
    auto onto = [](int fd, int target) {
        if (fd < 0) ::_exit(127);
        if (fd != target) {
            if (::dup2(fd, target) < 0) ::_exit(127);
            ::close(fd);
        }
    };
    onto(input_fd >= 0 ? input_fd : ::open("/dev/null", O_RDONLY), 0);
    onto(::open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    onto(::open(err, O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    ::execve(exe, argv, environ);
    ::_exit(127);
}

}  // namespace

void cancel_children() {
    std::lock_guard<std::mutex> lock(g_children_mutex);
    g_cancelled = true;
    for (const pid_t p : g_children) ::kill(p, SIGKILL);
}

bool cancelled() { return g_cancelled.load(); }

void write_text_file(const std::string& path, std::string_view text) {
    check_cancelled();
    auto out = pf::Output::open(path, pf::kNineDigitStyle);
    out.text(text);
    out.close();
}

void run_step_note(const std::string& dir, const std::string& text) { write_files(dir, {{"README.txt", text}}); }

int run_child(const std::string& exe, const char* arg0, const std::string& dir, const std::string* input,
              const char* out, const char* err) {
    check_cancelled();
    int fds[2] = {-1, -1};
    if (input && ::pipe2(fds, O_CLOEXEC) != 0) return 127;
    std::string name = arg0;
    char* argv[] = {name.data(), nullptr};
    sigset_t none;
    sigemptyset(&none);
    // Taken before the fork: a child whose getppid differs has already lost its parent, too early
    // for the death signal to be delivered.
    const pid_t parent = ::getpid();
    pid_t pid = -1;
    {
        std::lock_guard<std::mutex> lock(g_children_mutex);
        // Tested again under the mutex, as a cancellation may have come since the check at the
        // top.
        if (!g_cancelled) {
            pid = ::fork();
            if (pid == 0)
                exec_child(exe.c_str(), argv, dir.empty() ? nullptr : dir.c_str(), fds[0], out, err, parent, &none);
            if (pid > 0) g_children.push_back(pid);
        }
    }
    // The parent drops its read end so that a write fails once the child is gone; closing the
    // write end afterwards gives the child its end of input.
    if (input) {
        ::close(fds[0]);
        if (pid > 0) {
            // A child that stops early closes the pipe: the write fails
            // (EPIPE, SIGPIPE being ignored).
            std::size_t done = 0;
            while (done < input->size()) {
                // A write may take only part of the data; done keeps the position for the next
                // one.
                const ssize_t w = ::write(fds[1], input->data() + done, input->size() - done);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) break;
                done += static_cast<std::size_t>(w);
            }
        }
        ::close(fds[1]);
    }
    if (pid < 0) {
        check_cancelled();  // not started: cancelled
        return 127;
    }
    // WNOWAIT leaves the ended child unreaped, so its pid stays reserved until it is off the list;
    // only then does waitpid release it.
    siginfo_t info{};
    bool waited = true;
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0)
        if (errno != EINTR) {
            waited = false;
            break;
        }
    {
        std::lock_guard<std::mutex> lock(g_children_mutex);
        g_children.erase(std::find(g_children.begin(), g_children.end(), pid));
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return 127;
    // Comes before the status is decoded, so that a child killed by cancel_children is reported as
    // Cancelled and not as 137 (128 + SIGKILL's 9).
    check_cancelled();
    if (!waited) return 127;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 127;
}

int run_step(const Programs& programs, const std::string& step_dir, const std::string& program,
             const std::vector<StepFile>& files) {
    write_files(step_dir, files);
    const std::string& exe = programs.path(program);
    return run_child(exe, exe.c_str(), step_dir, nullptr, "stdout.txt", "stderr.txt");
}

}  // namespace polident
