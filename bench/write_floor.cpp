// write_floor: writes the bytes a program run wrote, and nothing else, the way
// the programs write them: the time of this process is the floor of the time
// of that run.
//
//   write_floor RECORDED_STDOUT [RECORDED_FILE TARGET_NAME]...
//
// Standard output receives the bytes of RECORDED_STDOUT; each TARGET_NAME (in
// the current directory) receives those of its RECORDED_FILE as a result file
// of the programs does: the name opened (created when missing), a temporary
// beside it, the bytes in writes of 64 KiB, the close checked, the temporary
// renamed over the name. The recorded bytes are mapped, not copied, so the
// floor pays for little besides the writes themselves.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kChunk = std::size_t{1} << 16;  // the writer's flush size

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "write_floor: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

struct Mapped {
    const char* data = nullptr;
    std::size_t size = 0;
};

Mapped map(const char* name) {
    int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) die(name);
    struct stat st {};
    if (::fstat(fd, &st) != 0) die(name);
    Mapped m;
    m.size = static_cast<std::size_t>(st.st_size);
    if (m.size > 0) {
        void* p = ::mmap(nullptr, m.size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (p == MAP_FAILED) die(name);
        m.data = static_cast<const char*>(p);
    }
    ::close(fd);
    return m;
}

void write_all(int fd, const Mapped& m, const char* name) {
    for (std::size_t done = 0; done < m.size;) {
        const std::size_t want = m.size - done < kChunk ? m.size - done : kChunk;
        const ssize_t n = ::write(fd, m.data + done, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            die(name);
        }
        done += static_cast<std::size_t>(n);
    }
}

void write_result(const Mapped& m, const char* target) {
    int fd = ::open(target, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) die(target);
    ::close(fd);
    std::string temp = std::string(".") + target + ".XXXXXX";
    int tfd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (tfd < 0) die(temp);
    if (::fchmod(tfd, 0644) != 0) die(temp);
    write_all(tfd, m, target);
    if (::close(tfd) != 0) die(temp);
    if (::rename(temp.c_str(), target) != 0) die(target);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: write_floor RECORDED_STDOUT [RECORDED_FILE TARGET_NAME]...\n");
        return 2;
    }
    write_all(STDOUT_FILENO, map(argv[1]), "standard output");
    for (int k = 2; k + 1 < argc; k += 2) write_result(map(argv[k]), argv[k + 1]);
    return 0;
}
