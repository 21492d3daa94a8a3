// The files polreport reads: opened relative to the folder being reported,
// without blocking, checked on the open descriptor to be regular files, read
// within a limit; and the escaping of what is printed of them.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "polreport.h"

namespace polreport {

namespace {

// What a file that is not a regular one is, for the messages.
const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

std::string limit_text(std::size_t limit) {
    return limit >= (std::size_t{1} << 20) ? std::to_string(limit >> 20) + " MiB"
                                           : std::to_string(limit >> 10) + " KiB";
}

// A descriptor closed at the end of its scope; close() checks the close.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

[[noreturn]] void cannot_read(const std::string& shown, const std::string& why) {
    throw ReportError(shown + ": cannot read the file: " + why);
}

[[noreturn]] void not_regular(const std::string& shown, mode_t mode) {
    cannot_read(shown, std::string("it is ") + kind_of(mode) + "; a regular file is expected");
}

// The whole text of the open file fd when it is a regular file of at most
// `limit` bytes. A file that grows while it is read stops at the limit too.
std::string read_regular(Descriptor& fd, const std::string& shown, std::size_t limit, const char* kind) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) cannot_read(shown, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) not_regular(shown, st.st_mode);
    const std::string too_long =
        "it is larger than " + limit_text(limit) + ", the most polreport reads of " + kind + " (runs write far less)";
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > limit) cannot_read(shown, too_long);
    std::string text(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t got = 0;
    while (true) {
        if (got == text.size()) {
            if (got > limit) cannot_read(shown, too_long);
            text.resize(std::min(limit + 1, 2 * got));
        }
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) cannot_read(shown, std::strerror(errno));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > limit) cannot_read(shown, too_long);
    text.resize(got);
    if (!fd.close()) cannot_read(shown, std::strerror(errno));
    return text;
}

constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The bytes of the UTF-8 character that starts text[i], 0 when none does
// (a stray or overlong byte, a surrogate, beyond U+10FFFF); its code point in cp.
std::size_t utf8_char(std::string_view text, std::size_t i, char32_t& cp) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = b(i);
    std::size_t n = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4, cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return n;
}

// Characters that print nothing and change how a terminal shows the rest:
// the C1 controls, the marks and overrides of the writing direction, the
// line and paragraph separators.
bool invisible(char32_t cp) {
    return (cp >= 0x80 && cp <= 0x9F) || cp == 0x200E || cp == 0x200F || (cp >= 0x2028 && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string printable(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t n = 1;
        bool keep = c >= 0x20 && c != 0x7F;
        if (c >= 0x80) {
            char32_t cp = 0;
            n = utf8_char(text, i, cp);
            keep = n > 0 && !invisible(cp);
            n = std::max<std::size_t>(n, 1);
        }
        if (keep) {
            out.append(text.substr(i, n));
        } else {
            // Every byte of a character not kept, so that none of it reaches the terminal.
            for (std::size_t k = i; k < i + n; ++k) {
                const unsigned char e = static_cast<unsigned char>(text[k]);
                out += "\\x";
                out += kHex[e >> 4];
                out += kHex[e & 0xF];
            }
        }
        i += n;
    }
    return out;
}

bool plain_file_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           printable(name) == name;
}

Folder::Folder(const std::string& dir) : prefix_(dir == "." ? std::string() : dir + "/") {
    // O_PATH: the folder needs to be searched, not listed.
    fd_ = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

Folder::~Folder() {
    if (fd_ >= 0) ::close(fd_);
}

bool Folder::has(const std::string& name, bool links_too) const {
    return fd_ >= 0 && ::faccessat(fd_, name.c_str(), F_OK, links_too ? AT_SYMLINK_NOFOLLOW : 0) == 0;
}

std::string Folder::shown(const std::string& name) const { return printable(prefix_ + name); }

std::string Folder::text(const std::string& name, std::size_t limit, const char* kind) const {
    const std::string shown_name = shown(name);
    Descriptor fd(::openat(fd_, name.c_str(), kOpenFlags));
    if (fd.get() < 0) {
        const int err = errno;
        struct stat st {};
        // A socket cannot be opened (ENXIO): say what it is.
        if (err == ENXIO && ::fstatat(fd_, name.c_str(), &st, 0) == 0 && !S_ISREG(st.st_mode)) {
            not_regular(shown_name, st.st_mode);
        }
        cannot_read(shown_name, std::strerror(err));
    }
    return read_regular(fd, shown_name, limit, kind);
}

std::optional<std::string> Folder::named_text(const std::string& summary, const std::string& name, std::size_t limit,
                                              const char* kind) const {
    const std::string shown_name = shown(name);
    // The kernel resolves the name within the folder: a symbolic link that
    // leads out of it (an absolute one, or one through "..") is refused.
    open_how how{};
    how.flags = kOpenFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    int raw = static_cast<int>(::syscall(SYS_openat2, fd_, name.c_str(), &how, sizeof how));
    bool links_followed = true;
    if (raw < 0 && (errno == ENOSYS || errno == EPERM)) {
        // A system without openat2 (or one that forbids it): no link is followed.
        raw = ::openat(fd_, name.c_str(), kOpenFlags | O_NOFOLLOW);
        links_followed = false;
    }
    Descriptor fd(raw);
    if (fd.get() < 0) {
        const int err = errno;
        if (err == ENOENT) return std::nullopt;
        const std::string field = summary + ": \"covariance_file\" names " + shown_name;
        if (err == EXDEV) {
            throw ReportError(field +
                              ", a symbolic link out of the folder (absolute, or through \"..\"); polreport reads only "
                              "files inside the folder it reports");
        }
        if (err == ELOOP && !links_followed) {
            throw ReportError(field + ", a symbolic link; polreport follows none on this system: copy the file there");
        }
        struct stat st {};
        if (err == ENXIO && ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
            not_regular(shown_name, st.st_mode);
        }
        cannot_read(shown_name, std::strerror(err));
    }
    return read_regular(fd, shown_name, limit, kind);
}

}  // namespace polreport
