#include "outdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "classic.h"
#include "errors.h"

namespace polident {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarkerNote =
    "This folder is a complete polident result: polident writes this file last, and\n"
    "polident --force replaces an existing folder only when it holds this file.\n";

constexpr std::string_view kTempSuffix = ".polident-tmp";  // of the temporary folder: ".<name>.polident-tmp"

[[noreturn]] void refuse(const std::string& text) { throw pf::OutputError(text); }

std::string why(int err) { return std::strerror(err); }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The folder ancestor, or one inside it (canonical paths).
bool within(const std::string& ancestor, const std::string& path) {
    if (ancestor == "/") return true;
    return path == ancestor || (path.size() > ancestor.size() && path.compare(0, ancestor.size(), ancestor) == 0 &&
                                path[ancestor.size()] == '/');
}

// renameat2 with RENAME_NOREPLACE; where the file system lacks it, a rename
// after a check that the name is free (an empty folder created between the
// two is replaced: it held nothing).
int rename_noreplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.c_str(), to.c_str());
}

enum class Holds { Result, Nothing, Other };

// What the open folder holds: polident's marker, nothing, or anything else.
Holds holdings(int dir_fd) {
    const int m = ::openat(dir_fd, kMarkerName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (m >= 0) {
        struct stat st {};
        std::string text;
        if (::fstat(m, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < 4096) {
            char buf[4096];
            ssize_t n;
            while ((n = ::read(m, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
            if (n < 0) text.clear();
        }
        ::close(m);
        return is_marker_text(text) ? Holds::Result : Holds::Other;
    }
    const int d = ::dup(dir_fd);
    if (d < 0) return Holds::Other;
    DIR* dir = ::fdopendir(d);
    if (!dir) {
        ::close(d);
        return Holds::Other;
    }
    Holds h = Holds::Nothing;
    while (const dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            h = Holds::Other;
            break;
        }
    ::closedir(dir);
    return h;
}

int open_folder(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void close_fd(int& fd) noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A folder --force does not replace either: the user may remove it.
std::string refusal(const std::string& target, const std::string& why) {
    return target + ": " + why + ": it is not replaced, even with --force (remove it yourself or choose another --out)";
}

// A folder polident never writes into or replaces.
std::string never(const std::string& target, const std::string& why) {
    return target + ": " + why + ": polident never writes into it or replaces it (choose another --out)";
}

// A temporary folder of target no live run holds (its run was killed) is
// removed; one a live run holds ends this run.
void remove_if_abandoned(const std::string& temp, const std::string& target) {
    struct stat st {};
    if (::lstat(temp.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        refuse(target + ": " + temp +
               " is in the way of its temporary folder and is not polident's (remove it "
               "yourself or choose another --out)");
    const int fd = open_folder(temp);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            refuse("another polident run is writing " + target + " (wait for it or choose another --out)");
        // Without locks nothing tells a live run's folder from an abandoned one.
        refuse(target + ": " + temp + " is left by another polident run and cannot be locked (" + why(err) +
               "): remove it yourself when no polident run is writing " + target);
    }
    struct stat held {};
    if (::fstat(fd, &held) == 0 && ::lstat(temp.c_str(), &st) == 0 && same_file(st, held)) {
        std::error_code ec;
        fs::remove_all(temp, ec);
    }
    ::close(fd);
}

}  // namespace

std::string marker_text() { return std::string("polident ") + POLFIT_VERSION + "\n" + std::string(kMarkerNote); }

bool is_marker_text(std::string_view text) {
    constexpr std::string_view head = "polident ";
    const std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos || text.substr(0, head.size()) != head) return false;
    const std::string_view version = text.substr(head.size(), nl - head.size());
    if (version.empty() || version.find_first_of(" \t") != std::string_view::npos) return false;
    return text.substr(nl + 1) == kMarkerNote;
}

FolderRules::FolderRules(const std::string& cwd, const std::vector<std::string>& inputs) : cwd_(cwd) {
    for (const auto& f : inputs) {
        std::error_code ec;
        const fs::path c = fs::canonical(f, ec);
        if (!ec) inputs_.emplace_back(c.parent_path().string(), f);
    }
}

ResultFolder& ResultFolder::operator=(ResultFolder&& o) noexcept {
    if (this != &o) {
        discard();
        target_ = std::move(o.target_);
        temp_ = std::move(o.temp_);
        temp_fd_ = o.temp_fd_;
        target_fd_ = o.target_fd_;
        target_empty_ = o.target_empty_;
        o.temp_.clear();
        o.temp_fd_ = o.target_fd_ = -1;
    }
    return *this;
}

ResultFolder ResultFolder::prepare(const std::string& given, bool force, const FolderRules& rules) {
    std::string t = given;
    while (t.size() > 1 && t.back() == '/') t.pop_back();
    const std::size_t slash = t.rfind('/');
    const std::string name = slash == std::string::npos ? t : t.substr(slash + 1);
    const std::string parent = slash == std::string::npos ? "" : slash == 0 ? "/" : t.substr(0, slash);
    const std::string prefix = parent.empty() ? "" : parent == "/" ? "/" : parent + "/";
    if (name.empty() || name == "." || name == "..") refuse(never(t, "names a folder by \".\" or \"..\""));

    const std::string temp = prefix + "." + name + std::string(kTempSuffix);
    // Left by a run that was killed: removed, whether or not this run may write the target.
    remove_if_abandoned(temp, t);

    ResultFolder r;
    r.target_ = t;
    struct stat st {};
    if (::lstat(t.c_str(), &st) != 0) {
        if (errno != ENOENT) refuse(t + ": cannot examine it: " + why(errno));
        std::error_code ec;
        if (!parent.empty()) fs::create_directories(parent, ec);
        if (ec) refuse(parent + ": cannot create the folder: " + ec.message());
    } else {
        if (S_ISLNK(st.st_mode)) refuse(refusal(t, "is a symbolic link"));
        std::error_code ec;
        const std::string canon = fs::canonical(t, ec).string();
        if (ec) refuse(t + ": cannot examine it: " + ec.message());
        if (within(canon, rules.cwd_)) refuse(never(t, "is the working folder or one of its parents"));
        for (const auto& [folder, file] : rules.inputs_)
            if (within(canon, folder)) refuse(never(t, "holds " + file + ", read by this run"));
        if (!S_ISDIR(st.st_mode)) refuse(refusal(t, "exists and is not a folder"));
        r.target_fd_ = open_folder(t);
        if (r.target_fd_ < 0) refuse(t + ": cannot open the folder: " + why(errno));
        const char* no_result =
            "holds no complete polident result (no .polident marker, which polident writes last in every "
            "result; results of polident versions before the marker have none)";
        if (!force) {
            if (holdings(r.target_fd_) == Holds::Other) refuse(refusal(t, no_result));
            refuse(t + ": the folder exists (--force replaces it)");
        }
        // A file system without locks (some network ones): only the renames guard it.
        if (::flock(r.target_fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            refuse("another polident run is writing " + t + " (wait for it or choose another --out)");
        struct stat locked {};
        if (::fstat(r.target_fd_, &locked) != 0 || ::lstat(t.c_str(), &st) != 0 || !same_file(st, locked))
            refuse("another polident run replaced " + t + " meanwhile (run again to replace it)");
        const Holds h = holdings(r.target_fd_);
        if (h == Holds::Other) refuse(refusal(t, no_result));
        r.target_empty_ = h == Holds::Nothing;
    }

    // This run's temporary folder, locked from its creation on. Another run
    // may find it between its mkdir and its lock and remove it as abandoned
    // (holding its lock meanwhile): the lock then holds a removed folder, and
    // the folder is made again.
    for (int attempt = 0; r.temp_.empty(); ++attempt) {
        if (::mkdir(temp.c_str(), 0777) != 0) {
            if (errno != EEXIST || attempt == 10) refuse(t + ": cannot create the folder " + temp + ": " + why(errno));
            remove_if_abandoned(temp, t);
            continue;
        }
        const int fd = open_folder(temp);
        if (fd < 0) continue;
        struct stat held {};
        struct stat now {};
        // Blocks only while another run removes it; fails only where there are no locks.
        (void)::flock(fd, LOCK_EX);
        if (::fstat(fd, &held) == 0 && ::lstat(temp.c_str(), &now) == 0 && same_file(held, now)) {
            r.temp_ = temp;
            r.temp_fd_ = fd;
        } else {
            ::close(fd);
        }
    }
    return r;
}

std::string ResultFolder::shown(std::string text) const {
    if (temp_.empty()) return text;
    for (std::size_t pos = 0; (pos = text.find(temp_, pos)) != std::string::npos; pos += target_.size())
        text.replace(pos, temp_.size(), target_);
    return text;
}

std::string ResultFolder::commit() {
    write_text_file(temp_ + "/" + kMarkerName, marker_text());
    if (target_fd_ < 0) {
        if (rename_noreplace(temp_, target_) != 0) {
            if (errno == EEXIST || errno == ENOTEMPTY)
                refuse("another polident run wrote " + target_ + " meanwhile: this run's result is discarded");
            refuse(target_ + ": cannot move the result into place: " + why(errno));
        }
        temp_.clear();
        discard();
        return "";
    }
    struct stat now {
    }, locked{};
    if (::lstat(target_.c_str(), &now) != 0 || ::fstat(target_fd_, &locked) != 0 || !same_file(now, locked))
        refuse(target_ + ": the earlier folder was moved or replaced meanwhile: this run's result is discarded");
    if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) refuse(target_ + ": cannot move the result into place: " + why(errno));
        // No atomic exchange on this file system: the earlier folder is moved
        // aside (under a name no clean-up removes), the new one takes its place.
        std::string aside = temp_.substr(0, temp_.size() - 3) + "old-XXXXXX";  // ".<name>.polident-old-XXXXXX"
        if (!::mkdtemp(aside.data()))
            refuse(target_ + ": cannot create a folder to move the earlier result to: " + why(errno));
        if (::rename(target_.c_str(), aside.c_str()) != 0) {
            const int err = errno;
            ::rmdir(aside.c_str());
            refuse(target_ + ": cannot move the earlier folder aside: " + why(err));
        }
        if (::rename(temp_.c_str(), target_.c_str()) != 0) {
            const int err = errno;
            if (::rename(aside.c_str(), target_.c_str()) != 0)
                refuse(target_ + ": cannot move the result into place (" + why(err) + "); the earlier folder is " +
                       aside);
            refuse(target_ + ": cannot move the result into place: " + why(err));
        }
        std::swap(temp_, aside);  // the earlier folder, removed below
    }
    // The earlier folder, now under the temporary name, still locked by this run.
    const std::string old = temp_;
    temp_.clear();
    std::string problem;
    struct stat moved {};
    if (::lstat(old.c_str(), &moved) != 0 || !same_file(moved, locked)) {
        problem = target_ + ": the earlier folder was not found under " + old + " after the exchange: nothing removed";
    } else if (target_empty_) {
        if (::rmdir(old.c_str()) != 0) problem = target_ + ": the earlier, empty folder gained files: left as " + old;
    } else {
        std::error_code ec;
        fs::remove_all(old, ec);
        if (ec) problem = target_ + ": cannot remove the earlier result, now " + old + ": " + ec.message();
    }
    discard();
    return problem;
}

void ResultFolder::discard() noexcept {
    if (!temp_.empty()) {
        std::error_code ec;
        fs::remove_all(temp_, ec);
        temp_.clear();
    }
    close_fd(temp_fd_);
    close_fd(target_fd_);
}

}  // namespace polident
