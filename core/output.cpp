#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "errors.h"
#include "numfmt.h"

namespace pf {
namespace {

constexpr std::size_t kLineLimit = 80;  // nine-digit style records stay under 80 columns
constexpr std::size_t kFlushAt = std::size_t{1} << 16;

std::size_t digit_count(long long v) {
    std::string s = std::to_string(v);
    return s.size() - (v < 0 ? 1 : 0);
}

// Nine-digit style: a break before any item that would reach column 80;
// a text joins the number before it, and has one blank only at a record's start.
std::vector<std::string> nine_digit_layout(std::span<const Item> items) {
    std::vector<std::string> records;
    std::string cur;
    for (const Item& it : items) {
        std::string s;
        std::size_t width = 0;
        switch (it.kind) {
        case Item::Int:
            s = " " + std::to_string(it.i);
            width = digit_count(it.i);
            break;
        case Item::Real:
            s = std::string(" ") + (it.r < 0 ? "-" : " ") + nine_digits(it.r);
            width = s.size();
            break;
        case Item::Text:
            s = std::string(it.text);
            width = s.size();
            break;
        }
        if (!cur.empty() && cur.size() + width >= kLineLimit) {
            records.push_back(std::move(cur));
            cur.clear();
        }
        if (it.kind == Item::Text && cur.empty()) cur = " ";
        cur += s;
    }
    records.push_back(std::move(cur));
    return records;
}

// Shortest-digit style: one blank before every item except a text after a text.
std::vector<std::string> shortest_layout(std::span<const Item> items) {
    if (items.empty()) return {std::string()};
    std::string cur = " ";
    bool first = true, prev_text = false;
    for (const Item& it : items) {
        bool text = it.kind == Item::Text;
        if (!first && !(prev_text && text)) cur += ' ';
        switch (it.kind) {
        case Item::Int: cur += std::to_string(it.i); break;
        case Item::Real: cur += shortest_digits(it.r); break;
        case Item::Text: cur += it.text; break;
        }
        first = false;
        prev_text = text;
    }
    return {cur};
}

}  // namespace

std::vector<std::string> list_layout(ListStyle style, std::span<const Item> items) {
    return style == ListStyle::NineDigit ? nine_digit_layout(items) : shortest_layout(items);
}

namespace {

constexpr int kMaxLinks = 40;  // as the system's own limit on a chain of links

[[noreturn]] void cannot_open(const std::string& name, int err) {
    throw OutputError(name + ": cannot open for writing: " + std::strerror(err));
}

[[noreturn]] void not_regular(const std::string& name) {
    throw OutputError(name + ": is not a regular file (a result file must be one, or be missing)");
}

// The file a result name stands for: the name itself, or the end of its
// chain of symbolic links (which may not exist yet).
std::string follow_links(const std::string& name) {
    std::string path = name;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) return path;
            cannot_open(name, errno);
        }
        if (!S_ISLNK(st.st_mode)) return path;
        if (hops == kMaxLinks) cannot_open(name, ELOOP);
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0) cannot_open(name, errno);
        if (n == 0) cannot_open(name, ENOENT);
        link.resize(static_cast<std::size_t>(n));
        std::size_t slash = path.rfind('/');
        path = (link.front() == '/' || slash == std::string::npos) ? link : path.substr(0, slash + 1) + link;
    }
}

}  // namespace

Output::Output(std::string name, int fd, Style style) : name_(std::move(name)), fd_(fd), style_(style) {}

Output Output::standard(Style style) { return Output("standard output", STDOUT_FILENO, style); }

Output Output::open(const std::string& name, Style style) {
    const std::string target = follow_links(name);
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) cannot_open(name, EISDIR);
        if (!S_ISREG(st.st_mode)) not_regular(name);
    }
    // Created empty when missing; an existing file the user may not write is refused.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) cannot_open(name, errno);
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular) not_regular(name);

    std::size_t slash = target.rfind('/');
    std::string temp =
        slash == std::string::npos ? "." + target : target.substr(0, slash + 1) + "." + target.substr(slash + 1);
    temp += ".XXXXXX";
    int tfd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (tfd < 0) {
        throw OutputError(name + ": cannot create a temporary file beside it: " + std::strerror(errno));
    }
    if (::fchmod(tfd, st.st_mode & 0777) != 0) {
        int err = errno;
        ::close(tfd);
        ::unlink(temp.c_str());
        throw OutputError(name + ": cannot set the mode of its temporary file: " + std::strerror(err));
    }
    Output o(name, tfd, style);
    o.target_ = target;
    o.temp_ = std::move(temp);
    return o;
}

Output::Output(Output&& o) noexcept
    : name_(std::move(o.name_)),
      fd_(o.fd_),
      target_(std::move(o.target_)),
      temp_(std::move(o.temp_)),
      written_(o.written_),
      failed_(o.failed_),
      closed_(o.closed_),
      why_(std::move(o.why_)),
      buffer_(std::move(o.buffer_)),
      style_(o.style_) {
    o.fd_ = -1;
    o.temp_.clear();
    o.closed_ = true;
}

Output& Output::operator=(Output&& o) noexcept {
    if (this != &o) {
        discard();
        name_ = std::move(o.name_);
        fd_ = o.fd_;
        target_ = std::move(o.target_);
        temp_ = std::move(o.temp_);
        written_ = o.written_;
        failed_ = o.failed_;
        closed_ = o.closed_;
        why_ = std::move(o.why_);
        buffer_ = std::move(o.buffer_);
        style_ = o.style_;
        o.fd_ = -1;
        o.temp_.clear();
        o.closed_ = true;
    }
    return *this;
}

Output::~Output() { discard(); }

// A result file not closed (a run that ends early): its temporary is removed
// and the file stays as it was. Standard output is only flushed.
void Output::discard() noexcept {
    if (closed_) return;
    closed_ = true;
    if (temp_.empty()) {
        if (written_ && !buffer_.empty()) flush();
        return;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ::unlink(temp_.c_str());
    temp_.clear();
}

// A result file whose write failed: it stays as it was, and the run stops.
void Output::fail_file() {
    discard();
    throw OutputError(name_ + ": " + why_);
}

void Output::mark_failed(std::string why) {
    if (!failed_) why_ = std::move(why);
    failed_ = true;
}

void Output::flush() {
    if (failed_) {
        buffer_.clear();
        return;
    }
    std::size_t done = 0;
    while (done < buffer_.size()) {
        ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            mark_failed(std::string("write failed: ") + std::strerror(errno));
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
}

void Output::record(std::string_view text) {
    if (closed_) throw std::logic_error("write to a closed stream " + name_);
    written_ = true;
    buffer_.append(text);
    buffer_.push_back('\n');
    if (buffer_.size() >= kFlushAt) {
        flush();
        if (failed_ && !temp_.empty()) fail_file();
    }
}

void Output::empty() {
    if (closed_) throw std::logic_error("write to a closed stream " + name_);
    written_ = true;
}

void Output::list(std::span<const Item> items) {
    for (const std::string& r : list_layout(style_.list, items)) record(r);
}

void Output::list(std::initializer_list<Item> head, std::span<const double> reals) {
    std::vector<Item> items(head.begin(), head.end());
    for (double x : reals) items.emplace_back(x);
    list(std::span<const Item>(items));
}

void Output::format(const Format& fmt, std::span<const Value> values) {
    for (const std::string& r : fmt.layout(values, style_.d_letter)) record(r);
}

void Output::format(const Format& fmt, std::span<const double> v) {
    std::vector<Value> values = reals(v);
    format(fmt, std::span<const Value>(values));
}

void Output::close() {
    if (closed_) return;
    if (temp_.empty()) {  // standard output
        closed_ = true;
        if (written_) flush();
        if (failed_) throw OutputError(name_ + ": " + why_);
        return;
    }
    if (!written_) {  // nothing written: the file keeps its content
        discard();
        return;
    }
    flush();
    if (failed_) fail_file();
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        mark_failed(std::string("close failed: ") + std::strerror(errno));
        fail_file();
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        mark_failed(std::string("cannot replace the file: ") + std::strerror(errno));
        fail_file();
    }
    temp_.clear();
    closed_ = true;
}

}  // namespace pf
