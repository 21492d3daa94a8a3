// Fuzz target: the whole run of one program on arbitrary input files.
//
// The input is split on '\0' into the program's input files, in the fixed
// order FUZZ_FILES gives (comma-separated); the last file takes the rest of
// the input, '\0' bytes included, and files beyond the pieces present are
// missing. The run happens in a private working directory, emptied before
// every input, with standard output discarded. A settings file (FUZZ_SETTINGS
// = 1: the first file) has its iteration count clamped to a few iterations, so
// that every run stays short.
//
// Besides the sanitizers' checks, every run must end with status 0 or 1 (an
// output error cannot happen in the private directory, and 3 is a fault of the
// program), a run rejected for its input must not have written anything but
// empty files (the ones its opens create), and a run whose standard output
// ends with the record of one of the programs' own stops (a limit or a bad
// multiplicity) must not end with status 0. Standard output goes to a file
// outside the working directory, emptied before every run.
//
// Compile definitions: FUZZ_MAIN (the program's main, renamed), FUZZ_FILES,
// FUZZ_SETTINGS.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "listread.h"

int FUZZ_MAIN(int argc, char** argv);

namespace {

namespace fs = std::filesystem;

#define FUZZ_STRING2(x) #x
#define FUZZ_STRING(x) FUZZ_STRING2(x)

constexpr int kMaxIterations = 3;

std::vector<std::string> input_files() {
    std::vector<std::string> names;
    std::string_view list = FUZZ_FILES;
    while (!list.empty()) {
        std::size_t comma = list.find(',');
        names.emplace_back(list.substr(0, comma));
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return names;
}

[[noreturn]] void fault(const std::string& what) {
    std::fprintf(stderr, "program_fuzz (%s): %s\n", FUZZ_STRING(FUZZ_MAIN), what.c_str());
    std::abort();
}

fs::path work_dir;

fs::path stdout_file;

void remove_work_dir() {
    std::error_code ec;
    fs::current_path("/", ec);
    fs::remove_all(work_dir, ec);
    fs::remove(stdout_file, ec);
}

// Once per process: a private working directory, and standard output to a
// file beside it.
void set_up() {
    if (!work_dir.empty()) return;
    std::string templ = (fs::temp_directory_path() / "polfit-fuzz-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) fault(std::string("mkdtemp: ") + std::strerror(errno));
    work_dir = templ;
    std::string out_templ = templ + ".stdout-XXXXXX";
    int fd = ::mkstemp(out_templ.data());
    if (fd < 0) fault(std::string("mkstemp: ") + std::strerror(errno));
    stdout_file = out_templ;
    fs::current_path(work_dir);
    std::atexit(remove_work_dir);
    if (::dup2(fd, STDOUT_FILENO) < 0) fault("cannot send standard output to a file");
    ::close(fd);
}

void empty_stdout() {
    if (::ftruncate(STDOUT_FILENO, 0) != 0 || ::lseek(STDOUT_FILENO, 0, SEEK_SET) != 0) {
        fault(std::string("cannot empty standard output: ") + std::strerror(errno));
    }
}

// The last record of standard output (at most its last 512 bytes).
std::string last_stdout_record() {
    off_t size = ::lseek(STDOUT_FILENO, 0, SEEK_END);
    if (size <= 0) return "";
    off_t from = size > 512 ? size - 512 : 0;
    std::string tail(static_cast<std::size_t>(size - from), '\0');
    if (::pread(STDOUT_FILENO, tail.data(), tail.size(), from) != static_cast<ssize_t>(tail.size())) {
        fault("cannot read standard output back");
    }
    if (!tail.empty() && tail.back() == '\n') tail.pop_back();
    std::size_t nl = tail.rfind('\n');
    return nl == std::string::npos ? tail : tail.substr(nl + 1);
}

bool is_stop_record(const std::string& record) {
    return record.find("SHOULD BE AT MOST ") != std::string::npos ||
           record.find(" ERROR; POLE MULTIPLICITY .NE. 1 OR 2 : ") != std::string::npos;
}

void clear_work_dir() {
    for (const auto& e : fs::directory_iterator(work_dir)) fs::remove_all(e.path());
}

bool is_separator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == '/';
}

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

void write_file(const std::string& name, const std::string& bytes) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        fault("cannot write " + name);
    }
}

// The input split into the files' contents; fewer pieces than files leave the
// last files missing, and the last file takes everything after its separator.
std::vector<std::string> split_input(std::string_view rest, std::size_t files) {
    std::vector<std::string> pieces;
    while (pieces.size() + 1 < files) {
        std::size_t nul = rest.find('\0');
        pieces.emplace_back(rest.substr(0, nul));
        if (nul == std::string_view::npos) return pieces;
        rest.remove_prefix(nul + 1);
    }
    pieces.emplace_back(rest);
    return pieces;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::string> names = input_files();
    set_up();
    clear_work_dir();

    std::vector<std::string> pieces =
        split_input(std::string_view(reinterpret_cast<const char*>(data), size), names.size());
    if (FUZZ_SETTINGS) pieces[0] = clamp_iterations(pieces[0]);
    for (std::size_t k = 0; k < pieces.size(); ++k) write_file(names[k], pieces[k]);

    char prog[] = FUZZ_STRING(FUZZ_MAIN);
    char* argv[] = {prog, nullptr};
    empty_stdout();
    int status = FUZZ_MAIN(1, argv);
    if (status != pf::kStatusOk && status != pf::kStatusInput) {
        fault("the run ended with status " + std::to_string(status));
    }
    if (status == pf::kStatusOk && is_stop_record(last_stdout_record())) {
        fault("a run that stopped on its own check (\"" + last_stdout_record() + "\") ended with status 0");
    }
    if (status == pf::kStatusInput) {
        // Nothing written: the inputs as they were, any other file created empty.
        for (const auto& e : fs::directory_iterator(work_dir)) {
            std::string name = e.path().filename().string();
            std::size_t k = 0;
            while (k < pieces.size() && names[k] != name) ++k;
            if (!e.is_regular_file()) fault(name + " is no longer a file");
            if (k < pieces.size() ? read_file(e.path()) != pieces[k] : e.file_size() != 0) {
                fault("a run rejected for its input wrote " + name);
            }
        }
    }
    return 0;
}
