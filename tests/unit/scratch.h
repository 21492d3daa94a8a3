// Helpers of the unit tests that write files: a fresh directory for the life
// of a test, the content of a file, and a trace written to a file and read
// back as its records.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "output.h"

namespace pftest {

// A fresh directory, removed with everything in it at the end; with `enter`
// it is the current directory meanwhile (for the files a stage opens by name).
class ScratchDir {
public:
    explicit ScratchDir(bool enter = false) {
        char tmpl[] = "/tmp/polfit_unit_XXXXXX";
        dir_ = mkdtemp(tmpl);
        if (enter) {
            old_ = std::filesystem::current_path();
            std::filesystem::current_path(dir_);
        }
    }
    ~ScratchDir() {
        if (!old_.empty()) std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

private:
    std::filesystem::path dir_;
    std::filesystem::path old_;
};

inline std::string file_content(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> file_lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// The number of records equal to `text`.
inline int count_lines(const std::vector<std::string>& lines, const std::string& text) {
    int n = 0;
    for (const auto& l : lines) n += l == text ? 1 : 0;
    return n;
}

// An Output in the given style to a fresh file; lines() closes it and reads
// its records back.
class TraceFile {
public:
    explicit TraceFile(pf::Style style = pf::kNineDigitStyle)
        : path_(dir_.path("trace")), out_(std::make_unique<pf::Output>(pf::Output::open(path_, style))) {}
    pf::Output& out() { return *out_; }
    std::vector<std::string> lines() {
        out_->close();
        return file_lines(path_);
    }

private:
    ScratchDir dir_;
    std::string path_;
    std::unique_ptr<pf::Output> out_;
};

}  // namespace pftest
