// The mode list written whole or not at all, never over what it must not replace.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "errors.h"
#include "polsplit.h"
#include "temporaries.h"

namespace polsplit {
namespace {

using pf::OutputError;

[[noreturn]] void fail(const std::string& path, const std::string& what, int err) {
    throw OutputError(path + ": " + what + ": " + std::strerror(err));
}

// The temporary of one write: removed unless renamed into place.
struct Temporary {
    std::string name;
    int fd = -1;
    // While this is non-null the destructor unlinks name, so any throw before the final rename
    // leaves no temporary behind.
    pf::TemporarySlot* slot = nullptr;
    ~Temporary() {
        if (fd >= 0) ::close(fd);  // only after a failure already reported
        if (slot) {
            ::unlink(name.c_str());
            pf::forget_temporary(slot);
        }
    }
};

// The mode of a new file: what the umask leaves of rw-rw-rw-.
mode_t new_file_mode() {
    // umask can only be read by setting it, so the second call puts the old value back. A mask of
    // 022 gives 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

void write_whole(const std::string& path, std::string_view text, bool replace, const std::string& protect) {
    // "out/a.id" splits into "out/" and "a.id". Without a slash the folder part stays empty, and a
    // trailing slash leaves an empty base, which is refused below.
    const std::size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    if (base.empty() || base == "." || base == "..")
        throw OutputError(path + ": names a folder: give the name of the file to write");
    struct stat st {};
    // lstat does not follow a symbolic link, so a dangling link counts as an existing name.
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) fail(path, "cannot look at it", errno);
    mode_t mode = new_file_mode();
    if (exists) {
        struct stat target {
        }, kept{};
        // stat follows links, so equal device and inode numbers reveal the protected file under
        // another spelling, a symbolic link or a hard link. The test comes before the one on
        // replace, so --force does not lift it.
        if (::stat(path.c_str(), &target) == 0 && ::stat(protect.c_str(), &kept) == 0 && target.st_dev == kept.st_dev &&
            target.st_ino == kept.st_ino)
            throw OutputError(path + ": is the run's own mode list " + protect +
                              ", which polsplit never replaces (the run read it): give another name");
        if (S_ISDIR(st.st_mode)) throw OutputError(path + ": is a folder: give the name of the file to write");
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
            throw OutputError(path + ": is not a regular file: polsplit replaces only a file (with --force)");
        if (!replace) throw OutputError(path + ": already exists: polsplit replaces it only with --force");
        // A replaced regular file passes on its permission bits; a symbolic link does not, since
        // rename replaces the link and leaves its target alone.
        if (S_ISREG(st.st_mode)) mode = st.st_mode & 0777;
    }

    Temporary temp;
    // The temporary shares the folder of the destination because rename and link cannot cross file
    // systems.
    temp.name = dir + "." + base + ".XXXXXX";
    temp.fd = pf::create_temporary(temp.name, O_CLOEXEC, temp.slot);
    if (temp.fd < 0) fail(path, "cannot create a temporary file beside it", errno);
    if (::fchmod(temp.fd, mode) != 0) fail(path, "cannot set the mode of its temporary file", errno);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t w = ::write(temp.fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        // A return of 0 sets no errno, so EIO is reported; continuing instead could loop forever.
        if (w <= 0) fail(path, "write failed", w < 0 ? errno : EIO);
        done += static_cast<std::size_t>(w);
    }
    const int fd = temp.fd;
    // Cleared before close so that the destructor cannot close the same descriptor again if this
    // close fails.
    temp.fd = -1;
    if (::close(fd) != 0) fail(path, "close failed", errno);
    if (replace) {
        if (::rename(temp.name.c_str(), path.c_str()) != 0) fail(path, "cannot replace the file", errno);
    } else if (::renameat2(AT_FDCWD, temp.name.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        // A name taken meanwhile is kept; a file system without the no-replace
        // rename gets a link, which never replaces either.
        if (errno != EINVAL && errno != ENOSYS) {
            if (errno == EEXIST) throw OutputError(path + ": already exists: polsplit replaces it only with --force");
            fail(path, "cannot give the file its name", errno);
        }
        // link gives the finished file a second name, hence the unlink of the temporary one after
        // it.
        if (::link(temp.name.c_str(), path.c_str()) != 0) {
            if (errno == EEXIST) throw OutputError(path + ": already exists: polsplit replaces it only with --force");
            fail(path, "cannot give the file its name", errno);
        }
        if (::unlink(temp.name.c_str()) != 0) fail(temp.name, "cannot remove the temporary file", errno);
    }
    // The temporary name is gone by now, so the destructor must find no slot.
    pf::forget_temporary(temp.slot);
    temp.slot = nullptr;
}

}  // namespace polsplit
