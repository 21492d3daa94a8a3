/*
 * Streams a regular file to a callback under a byte limit. The path is checked with stat, opened,
 * and checked again with fstat on the descriptor, and only then does the read loop hand out pieces
 * in file order. The loop ends on end of file, on the callback's refusal or on data past the
 * limit, and the return value tells which. Failures leave as exceptions that begin with the path,
 * and the descriptor is closed on those ways out too.
 */
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace polident {
namespace {

std::runtime_error not_regular(const std::string& path, mode_t mode, const std::string& holding) {
    const char* kind = S_ISDIR(mode)    ? "a folder"
                       : S_ISFIFO(mode) ? "a FIFO (named pipe)"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "a special file";
    return std::runtime_error(path + ": is " + kind + ", not a regular file: give a file holding " + holding);
}

std::runtime_error failed(const std::string& path, const char* what, int err) {
    return std::runtime_error(path + ": " + what + ": " + std::strerror(err));
}

// Closes the descriptor when an exception, including one thrown by take, leaves read_regular_file.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);  // only on an error already reported
    }
};

}  // namespace

ReadEnd read_regular_file(const std::string& path, std::size_t limit, const std::string& holding,
                          const std::function<bool(std::string_view)>& take) {
    // The kind is checked before the open, so that no device is opened, and
    // again on the descriptor, in case the name changed hands in between.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) throw std::runtime_error(path + ": the file does not exist");
        throw failed(path, "cannot open the file", errno);
    }
    if (!S_ISREG(st.st_mode)) throw not_regular(path, st.st_mode, holding);
    Descriptor d;
    // Should the name have become a FIFO since the stat, O_NONBLOCK lets this open return without
    // a writer, and the fstat check then refuses it.
    d.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (d.fd < 0) throw failed(path, "cannot open the file", errno);
    if (::fstat(d.fd, &st) != 0) throw failed(path, "cannot read the file", errno);
    if (!S_ISREG(st.st_mode)) throw not_regular(path, st.st_mode, holding);

    ReadEnd end = ReadEnd::Ended;
    std::size_t handed = 0;
    static constexpr std::size_t kPiece = 65536;
    std::string buf(kPiece, '\0');
    while (true) {
        const ssize_t n = ::read(d.fd, buf.data(), kPiece);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw failed(path, "cannot read the file", errno);
        }
        if (n == 0) break;
        const std::size_t got = static_cast<std::size_t>(n);
        // handed never exceeds limit, so the subtraction cannot wrap. With a limit of 100000 and a
        // file of 105536 bytes, the second read gets 40000, gives 34464 and ends as Beyond.
        const std::size_t give = std::min(got, limit - handed);
        if (give > 0 && !take(std::string_view(buf.data(), give))) {
            end = ReadEnd::Stopped;
            break;
        }
        handed += give;
        if (give < got) {
            end = ReadEnd::Beyond;
            break;
        }
    }
    // Taken out of the guard first, so that a failing close is reported and not repeated by the
    // destructor.
    const int fd = d.fd;
    d.fd = -1;
    if (::close(fd) != 0) throw failed(path, "cannot close the file", errno);
    return end;
}

}  // namespace polident
