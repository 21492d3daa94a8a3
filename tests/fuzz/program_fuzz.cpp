// Fuzz target: the whole run of one program on arbitrary input files.
//
// Layout of a fuzz input:
//   byte 0    options: bit 0 puts an earlier version of every result file in
//             the directory before the run (one that is not an input);
//             bits 1-2 choose a file size limit for the run (kLimits), the
//             disk that fills up; the other bits are ignored. An empty input
//             has no options.
//   the rest  the program's input files, in the fixed order FUZZ_FILES gives
//             (comma-separated), separated by '\0'; inside a file the byte
//             '\x10' stands for the byte after it, so that "\x10\0" is a NUL
//             byte of the file. The last file takes the rest of the input;
//             files beyond the pieces present are missing.
// The run happens in a private working directory (on tmpfs when there is
// one), emptied before every input, with standard output and standard error
// silenced; a settings file (FUZZ_SETTINGS = 1: the first file) has its
// iteration count clamped to kMaxIterations.
//
// Besides the sanitizers' checks, every run must end with an accepted status
// (accepted()), and leave:
//   - no file but those it was given, its result files (FUZZ_RESULTS, in the
//     order the program replaces them) and the input files its opens create
//     empty; no temporary file; nothing that is not a regular file;
//   - after a rejection for its input or a stop on one of the program's own
//     checks (both status 1), every file as it was, the created ones empty;
//     a run that ends with status 0 without replacing its first result file
//     is a stop that passes for success, and fails;
//   - after a failed write (status 2), every input as it was and every result
//     file either as it was or as a run without the limit writes it; once a
//     result file that the run should have replaced is kept, no later one is
//     replaced;
//   - after status 0, result files that read back through the next program of
//     their chain (FUZZ_CHAINS: "pair:<file>" four records that follow a
//     record holding 2 in "modes.id", "curve:<file>" a curve read as "id.dat",
//     "summary:<file>" a summary with every key and kind of value its readers
//     take).
//     A value written as NaN or Infinity is the one thing a read may stop on.
//
// Compile definitions: FUZZ_MAIN (the program's main, renamed), FUZZ_FILES,
// FUZZ_SETTINGS, FUZZ_RESULTS, FUZZ_CHAINS.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "errors.h"
#include "listread.h"
#include "modes.h"

int FUZZ_MAIN(int argc, char** argv);

// Where the sanitizers write their reports (present only in sanitizer builds).
extern "C" __attribute__((weak)) void __sanitizer_set_report_fd(void* fd);

namespace {

namespace fs = std::filesystem;
using Snapshot = std::map<std::string, std::string>;  // file name -> content

#define FUZZ_STRING2(x) #x
#define FUZZ_STRING(x) FUZZ_STRING2(x)

constexpr int kMaxIterations = 20;
constexpr char kEscape = '\x10';
// File size limits of option bits 1-2 (0: none).
constexpr std::array<rlim_t, 4> kLimits = {0, 48, 512, 8192};

// The exit statuses a run may end with: 0 and 1 always (1: a stop on one of
// the program's own checks or a rejected input), 2 only when a file size limit
// was set (nothing else can fail a write in the private directory), never 3.
bool accepted(int status, bool limited) {
    switch (status) {
    case pf::kStatusOk: return true;
    case pf::kStatusInput: return true;
    case pf::kStatusOutput: return limited;
    default: return false;
    }
}

std::vector<std::string> split_list(std::string_view list) {
    std::vector<std::string> names;
    while (!list.empty()) {
        std::size_t comma = list.find(',');
        names.emplace_back(list.substr(0, comma));
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return names;
}

int saved_stderr = -1;  // the process's standard error, for the harness's own messages

[[noreturn]] void fault(const std::string& what) {
    std::string text = std::string("program_fuzz (") + FUZZ_STRING(FUZZ_MAIN) + "): " + what + "\n";
    int fd = saved_stderr >= 0 ? saved_stderr : STDERR_FILENO;
    if (::write(fd, text.data(), text.size()) < 0) {
        // Nothing more can be said.
    }
    std::abort();
}

fs::path work_dir;
int home_dir = -1;  // the directory the fuzzer works in: corpus paths may be relative to it

void remove_work_dir() {
    std::error_code ec;
    fs::remove_all(work_dir, ec);
}

// A directory for the runs: on tmpfs when there is one (/dev/shm), else in
// the temporary directory.
fs::path make_work_dir() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (::access("/dev/shm", W_OK | X_OK) == 0) base = "/dev/shm";
    std::string templ = (base / "polfit-fuzz-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) fault("mkdtemp " + templ + ": " + std::strerror(errno));
    return templ;
}

void set_up() {
    if (!work_dir.empty()) return;
    work_dir = make_work_dir();
    std::atexit(remove_work_dir);
    home_dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    saved_stderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (home_dir < 0 || saved_stderr < 0) fault("cannot keep the working directory and standard error");
    std::signal(SIGXFSZ, SIG_IGN);  // a file size limit is a write error
}

void clear_work_dir() {
    for (const auto& e : fs::directory_iterator(work_dir)) fs::remove_all(e.path());
}

// The run's surroundings, set up for one run and restored after it: the
// working directory, standard output and error to /dev/null (sanitizer
// reports still reach the real standard error), the file size limit.
class RunFrame {
public:
    explicit RunFrame(rlim_t limit) {
        std::fflush(nullptr);
        out_ = ::dup(STDOUT_FILENO);
        err_ = ::dup(STDERR_FILENO);
        int null = ::open("/dev/null", O_WRONLY);
        if (out_ < 0 || err_ < 0 || null < 0 || ::dup2(null, STDOUT_FILENO) < 0 || ::dup2(null, STDERR_FILENO) < 0) {
            fault("cannot silence the run");
        }
        ::close(null);
        if (__sanitizer_set_report_fd) __sanitizer_set_report_fd(reinterpret_cast<void*>(std::intptr_t{err_}));
        if (::chdir(work_dir.c_str()) != 0) fault("cannot enter " + work_dir.string());
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        if (limit > 0) {
            rlimit lim = saved_;
            lim.rlim_cur = limit;
            if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) fault("cannot set the file size limit");
        }
    }
    ~RunFrame() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::fflush(nullptr);
        ::dup2(out_, STDOUT_FILENO);
        ::dup2(err_, STDERR_FILENO);
        ::close(out_);
        ::close(err_);
        if (__sanitizer_set_report_fd) __sanitizer_set_report_fd(reinterpret_cast<void*>(std::intptr_t{2}));
        if (::fchdir(home_dir) != 0) fault("cannot go back to the fuzzer's directory");
    }
    RunFrame(const RunFrame&) = delete;
    RunFrame& operator=(const RunFrame&) = delete;

private:
    int out_ = -1, err_ = -1;
    rlimit saved_{};
};

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == '/'; }

// The iteration count is the second read statement of every settings file.
// A value above kMaxIterations is replaced by kMaxIterations (an "r*" repeat
// count in front of it is kept); anything else is left for the program to judge.
std::string clamp_iterations(std::string text) {
    pf::ListReader reader = pf::ListReader::fromText("settings", text);
    try {
        int first = 0;
        reader.values(first);
    } catch (const pf::InputError&) {
        return text;  // the run stops before the count is read
    }
    std::size_t pos = 0;
    for (std::size_t r = 1; r < reader.next_record(); ++r) {
        pos = text.find('\n', pos);
        if (pos == std::string::npos) return text;
        ++pos;
    }
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n')) {
        ++pos;
    }
    std::size_t end = pos;
    while (end < text.size() && !is_separator(text[end])) ++end;
    std::size_t star = text.find('*', pos);
    std::size_t value = (star != std::string::npos && star < end) ? star + 1 : pos;
    int niter = 0;
    pf::ListReader count = pf::ListReader::fromText("count", text.substr(value, end - value));
    try {
        count.values(niter);
    } catch (const pf::InputError&) {
        return text;
    }
    if (niter > kMaxIterations) text.replace(value, end - value, std::to_string(kMaxIterations));
    return text;
}

// The files' contents: split on '\0', '\x10' taking the next byte as it is.
// Fewer pieces than files leave the last files missing; the last file takes
// everything after its separator.
std::vector<std::string> split_input(std::string_view rest, std::size_t files) {
    std::vector<std::string> pieces(1);
    for (std::size_t k = 0; k < rest.size(); ++k) {
        char c = rest[k];
        if (c == kEscape && k + 1 < rest.size()) {
            pieces.back().push_back(rest[++k]);
        } else if (c == '\0' && pieces.size() < files) {
            pieces.emplace_back();
        } else {
            pieces.back().push_back(c);
        }
    }
    return pieces;
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        fault("cannot write " + path.string());
    }
}

std::string read_file(const fs::path& path) {
    std::string bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) fault("cannot read " + path.string());
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
    return bytes;
}

Snapshot snapshot() {
    Snapshot s;
    for (const auto& e : fs::directory_iterator(work_dir)) {
        std::string name = e.path().filename().string();
        if (!e.is_regular_file() || e.is_symlink()) fault(name + " is not a regular file after the run");
        s[name] = read_file(e.path());
    }
    return s;
}

std::optional<std::string> find(const Snapshot& s, const std::string& name) {
    auto it = s.find(name);
    if (it == s.end()) return std::nullopt;
    return it->second;
}

struct Setup {
    std::vector<std::string> pieces;  // the input files' contents
    bool stale = false;               // earlier results present
    rlim_t limit = 0;                 // file size limit, 0 for none
};

const std::vector<std::string>& input_names() {
    static const std::vector<std::string> names = split_list(FUZZ_FILES);
    return names;
}
const std::vector<std::string>& result_names() {
    static const std::vector<std::string> names = split_list(FUZZ_RESULTS);
    return names;
}

bool is_input(const std::string& name) {
    return std::find(input_names().begin(), input_names().end(), name) != input_names().end();
}
bool is_result(const std::string& name) {
    return std::find(result_names().begin(), result_names().end(), name) != result_names().end();
}

// Lays out the directory for a run; returns what it holds before the run.
Snapshot lay_out(const Setup& setup) {
    clear_work_dir();
    for (std::size_t k = 0; k < setup.pieces.size(); ++k) write_file(work_dir / input_names()[k], setup.pieces[k]);
    if (setup.stale) {
        for (const std::string& r : result_names()) {
            if (!is_input(r)) write_file(work_dir / r, "an earlier " + r + "\n");
        }
    }
    return snapshot();
}

int run(rlim_t limit) {
    char prog[] = FUZZ_STRING(FUZZ_MAIN);
    char* argv[] = {prog, nullptr};
    RunFrame frame(limit);
    return FUZZ_MAIN(1, argv);
}

// Every file after the run is one the run may leave: no temporary, nothing new
// but the program's own files.
void check_names(const Snapshot& before, const Snapshot& after) {
    for (const auto& [name, content] : after) {
        if (!before.count(name) && !is_input(name) && !is_result(name)) fault("the run left " + name + " behind");
    }
}

// The run was rejected for its input, or stopped on one of its own checks:
// nothing is written.
void check_unchanged(const Snapshot& before, const Snapshot& after, const char* run) {
    for (const auto& [name, content] : before) {
        auto now = find(after, name);
        if (!now) fault(std::string(run) + " removed " + name);
        if (*now != content) fault(std::string(run) + " wrote " + name);
    }
    for (const auto& [name, content] : after) {
        if (!before.count(name) && !content.empty()) fault(std::string(run) + " wrote " + name);
    }
}

// The run wrote none of its results: the first result file ("header.id",
// "id_upd.dat"), which every complete run replaces, is as it was (or created
// empty). The programs' own checks come before any result is written.
bool stopped(const Snapshot& before, const Snapshot& after) {
    const std::string& first = result_names().front();
    return find(after, first).value_or("") == find(before, first).value_or("");
}

// A write failed: each result file is as it was or as the run without the
// limit writes it, and nothing is replaced after a file that failed.
void check_failed_write(const Setup& setup, const Snapshot& before, const Snapshot& after) {
    for (const auto& [name, content] : before) {
        if (!is_result(name) && find(after, name) != content) fault("a failed run changed its input " + name);
    }
    Setup unlimited = setup;
    unlimited.limit = 0;
    lay_out(unlimited);
    int status = run(0);
    const Snapshot normal = snapshot();
    std::string kept;  // the first result file that should have been replaced and was not
    for (const std::string& r : result_names()) {
        auto old = find(before, r), now = find(after, r), full = find(normal, r);
        std::string old_or_empty = old.value_or("");
        if (now && *now != old_or_empty && now != full) fault(r + " is neither as it was nor complete");
        bool replaced = now && *now != old_or_empty;
        if (replaced && !kept.empty() && status == pf::kStatusOk) {
            fault(r + " was replaced after " + kept + " had failed");
        }
        if (!replaced && full && *full != old_or_empty && kept.empty()) kept = r;
    }
}

// A value written as NaN or Infinity: the one token a read-back may stop on.
bool stops_on_non_finite(const pf::InputError& e) {
    std::string_view what = e.what();
    for (const char* tok : {"\"NaN\"", "\"Infinity\"", "\"-Infinity\""}) {
        if (what.find(tok) != std::string_view::npos) return true;
    }
    return false;
}

// The four records of a pair, after a record holding 2 in "modes.id".
void read_as_pair(const std::string& name, const std::string& content) {
    pf::ListReader modes = pf::ListReader::fromText("modes.id", "1\n2\n" + content);
    double t = 0.0, y = 0.0;
    pf::Output out = pf::Output::standard(pf::kNineDigitStyle);  // written to only on a bad multiplicity
    pf::subtract_modes(modes, 1, &t, &y, out);
    if (modes.next_record() != 7) fault(name + " is not read as four records after the pair's");
}

// A curve: N, then N pairs x, y.
void read_as_curve(const std::string& name, const std::string& content) {
    constexpr int kMaxCurve = 1000;  // the most points a program reads
    pf::ListReader in = pf::ListReader::fromText("id.dat", content);
    int n = 0;
    in.values(n);
    if (n < 0 || n > kMaxCurve) fault(name + " is a curve of " + std::to_string(n) + " points");
    std::vector<double> v(2 * static_cast<std::size_t>(n));
    std::vector<pf::ListReader::Target> targets;
    for (double& x : v) targets.emplace_back(&x);
    if (n > 0) in.read(targets);
}

// The summary of a run: the keys and kinds of values every reader relies on.
void read_as_summary(const std::string& name, const std::string& content) {
    nlohmann::json j = nlohmann::json::parse(content, nullptr, false);  // operator[] of a missing key: null
    const auto number_or_null = [](const nlohmann::json& v) { return v.is_number() || v.is_null(); };
    bool ok = j.is_object() && j.value("program", "") + ".json" == name && j["iterations"].is_number_integer() &&
              j["chi2"].is_array() && j["points"].is_number_integer() && j["parameters"].is_array() &&
              number_or_null(j["reduced_chi2"]) && j["reasons"].is_array() && !j["reasons"].empty();
    if (ok) {
        for (const auto& c : j["chi2"]) ok = ok && number_or_null(c);
        for (nlohmann::json p : j["parameters"]) {
            ok = ok && p.is_object() && p["name"].is_string() && number_or_null(p["value"]) &&
                 number_or_null(p["stderr"]);
        }
        for (const auto& r : j["reasons"]) ok = ok && r.is_string();
        const std::string verdict = j.value("verdict", "");
        ok = ok && (verdict == "converged" || verdict == "not converged" || verdict == "failed");
    }
    if (!ok) fault(name + " is not a summary: " + content.substr(0, 400));
}

void check_chains(const Snapshot& before, const Snapshot& after) {
    for (const std::string& chain : split_list(FUZZ_CHAINS)) {
        std::size_t colon = chain.find(':');
        std::string kind = chain.substr(0, colon), name = chain.substr(colon + 1);
        auto now = find(after, name);
        // Not written by this run (at most created empty by its open).
        if (!now || now->empty() || find(before, name) == now) continue;
        try {
            if (kind == "pair") {
                read_as_pair(name, *now);
            } else if (kind == "summary") {
                read_as_summary(name, *now);
            } else {
                read_as_curve(name, *now);
            }
        } catch (const pf::InputError& e) {
            if (!stops_on_non_finite(e)) fault(name + " does not read back as a " + kind + ": " + e.what());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    set_up();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    Setup setup;
    if (!input.empty()) {
        unsigned options = static_cast<unsigned char>(input[0]);
        setup.stale = (options & 1u) != 0;
        setup.limit = kLimits[(options >> 1) & 3u];
        input.remove_prefix(1);
    }
    setup.pieces = split_input(input, input_names().size());
    if (FUZZ_SETTINGS) setup.pieces[0] = clamp_iterations(setup.pieces[0]);

    const Snapshot before = lay_out(setup);
    const int status = run(setup.limit);
    if (!accepted(status, setup.limit > 0)) fault("the run ended with status " + std::to_string(status));
    const Snapshot after = snapshot();
    check_names(before, after);
    if (status == pf::kStatusInput) check_unchanged(before, after, "a run rejected for its input");
    if (status == pf::kStatusOutput) check_failed_write(setup, before, after);
    if (status == pf::kStatusOk && stopped(before, after)) {
        fault("the run ended with status 0 but wrote none of its results (a stop must end with status 1)");
    }
    if (status == pf::kStatusOk) check_chains(before, after);
    return 0;
}
