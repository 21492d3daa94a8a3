// The output folder of one curve, built whole beside its target and put in
// place only when complete.
//
// The result is written into a temporary folder in the target's parent,
// ".<name>.polident-tmp", locked (flock) by its run for its whole life, so
// that a second run for the same target finds it locked and stops. Its last
// file is the marker ".polident"; then it is renamed to the target without
// replacing anything (no target at the start) or exchanged with the earlier
// result (--force; that folder locked by the run from its check on), which
// is then removed. An earlier folder is replaced only when it is a real
// folder holding the marker (or empty), neither the working folder nor one
// of its parents, nor holds an input file. A run ended by SIGKILL leaves its
// temporary folder, unlocked; the next run for the same target removes it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace polident {

// The marker's name and content, and whether a text is a marker's content
// (of any version).
inline constexpr const char* kMarkerName = ".polident";
std::string marker_text();
bool is_marker_text(std::string_view text);

// What every output folder of a run is checked against.
class FolderRules {
public:
    // cwd: the working folder (canonical); inputs: the files read (curves, --modes).
    FolderRules(const std::string& cwd, const std::vector<std::string>& inputs);

private:
    friend class ResultFolder;
    std::string cwd_;
    std::vector<std::pair<std::string, std::string>> inputs_;  // canonical folder, the file as given
};

class ResultFolder {
public:
    // Checks the target (shown as given), removes abandoned temporary folders
    // of it, creates this run's. Throws pf::OutputError saying why and what
    // to do when the target may not be written or replaced.
    static ResultFolder prepare(const std::string& target, bool force, const FolderRules& rules);

    ResultFolder() = default;
    ResultFolder(ResultFolder&& o) noexcept { *this = std::move(o); }
    ResultFolder& operator=(ResultFolder&& o) noexcept;
    ResultFolder(const ResultFolder&) = delete;
    ResultFolder& operator=(const ResultFolder&) = delete;
    // A folder not committed is discarded.
    ~ResultFolder() { discard(); }

    // The folder the result is written into.
    const std::string& temp() const { return temp_; }
    // A text naming the temporary folder, naming the target instead.
    std::string shown(std::string text) const;

    // Writes the marker and puts the folder in place. Throws pf::OutputError
    // (the temporary folder kept: discard() removes it). Returns "" or what
    // went wrong after the result was in place (the earlier one not removed).
    std::string commit();
    // Removes the temporary folder and releases the locks.
    void discard() noexcept;

private:
    std::string target_;  // as given, without trailing slashes
    std::string temp_;    // "" once committed or discarded
    int temp_fd_ = -1;    // holds the lock of the temporary folder
    int target_fd_ = -1;  // --force: holds the lock of the earlier folder
    bool target_empty_ = false;
};

}  // namespace polident
