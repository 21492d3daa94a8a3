#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "errors.h"
#include "numfmt.h"

namespace pf {
namespace {

// Buffered text is written out once it reaches 65536 characters; the constructor reserves a
// quarter more, 81920, for the record that crosses the mark.
constexpr std::size_t kFlushAt = std::size_t{1} << 16;

}  // namespace

// Returns the width including the two leading characters, so 1500 gives two blanks and "1500.",
// width 7. The test x < 0 is false for negative zero, which therefore gets no sign. p needs room
// for 2 + kMaxItemChars characters.
std::size_t ListWriter::nine_digit_real(char* p, double x) {
    p[0] = ' ';
    p[1] = x < 0 ? '-' : ' ';
    return static_cast<std::size_t>(put_nine_digits(p + 2, x) - p);
}

void ListWriter::real(double x) {
    if (style_ == ListStyle::NineDigit) {
        // Written in place; moved to the next record when it does not fit.
        char* p = out_.room(2 + kMaxItemChars);
        const std::size_t width = nine_digit_real(p, x);
        if (!breaks_before(width)) {
            out_.wrote(p + width);
            return;
        }
        // The item still lies in the sink's own buffer beyond the committed text, where ending the
        // record may overwrite it, so it is copied out first.
        char item[2 + kMaxItemChars];
        std::memcpy(item, p, width);
        out_.end_record();
        out_.put(std::string_view(item, width));
    } else {
        shortest_separator(false);
        out_.wrote(put_shortest_digits(out_.room(kMaxItemChars), x));
    }
}

// Keeps the last value and the label in one record where possible: the value is laid out once just
// to measure it, and the record is ended early if value and label together would reach kLineLimit.
// With no values, the label is written alone.
void ListWriter::labelled(std::span<const double> values, std::string_view label) {
    if (!values.empty()) {
        for (double x : values.first(values.size() - 1)) real(x);
        const double last = values.back();
        if (style_ == ListStyle::NineDigit) {
            char item[2 + kMaxItemChars];
            const std::size_t width = nine_digit_real(item, last);
            const std::size_t column = out_.column();
            // The value fits where it stands, the label after it does not.
            if (column > 0 && !breaks_before(width) && column + width + label.size() >= kLineLimit) out_.end_record();
        }
        real(last);
    }
    text(label);
}

std::vector<std::string> list_layout(ListStyle style, std::span<const Item> items) {
    RecordCollector c;
    ListWriter w(c, style);
    for (const Item& it : items) w.item(it);
    w.end();
    return c.take();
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
    // Up to 40 links are followed; if the path reached after them is still a link, the chain is
    // refused with ELOOP, which also ends a circular one.
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) return path;
            cannot_open(name, errno);
        }
        if (!S_ISLNK(st.st_mode)) return path;
        if (hops == kMaxLinks) cannot_open(name, ELOOP);
        // Some file systems, such as /proc, report size 0 for a link, hence the fallback of 255.
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0) cannot_open(name, errno);
        if (n == 0) cannot_open(name, ENOENT);
        link.resize(static_cast<std::size_t>(n));
        std::size_t slash = path.rfind('/');
        // A relative link counts from the directory holding the link: "out/res" pointing to
        // "../data/r1" becomes "out/../data/r1".
        path = (link.front() == '/' || slash == std::string::npos) ? link : path.substr(0, slash + 1) + link;
    }
}

}  // namespace

// The buffer is taken at its working size at once (what it holds at a flush
// and a few records more): grown by doubling, each larger copy would touch
// fresh pages and copy the text again. Its pages are mapped only as written.
Output::Output(std::string name, int fd, Style style) : name_(std::move(name)), fd_(fd), style_(style) {
    reserve(kFlushAt + kFlushAt / 4);
}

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
    // Registered until renamed or removed: a signal that ends the run removes it.
    TemporarySlot* slot = nullptr;
    int tfd = create_temporary(temp, O_CLOEXEC, slot);
    if (tfd < 0) {
        throw OutputError(name + ": cannot create a temporary file beside it: " + std::strerror(errno));
    }
    if (::fchmod(tfd, st.st_mode & 0777) != 0) {
        int err = errno;
        ::close(tfd);
        ::unlink(temp.c_str());
        forget_temporary(slot);
        throw OutputError(name + ": cannot set the mode of its temporary file: " + std::strerror(err));
    }
    Output o(name, tfd, style);
    o.target_ = target;
    o.temp_ = std::move(temp);
    o.slot_ = slot;
    return o;
}

Output::Output(Output&& o) noexcept
    : TextSink(std::move(o)),
      name_(std::move(o.name_)),
      fd_(o.fd_),
      target_(std::move(o.target_)),
      temp_(std::move(o.temp_)),
      slot_(o.slot_),
      written_(o.written_),
      failed_(o.failed_),
      closed_(o.closed_),
      why_(std::move(o.why_)),
      style_(o.style_) {
    o.fd_ = -1;
    o.temp_.clear();
    o.slot_ = nullptr;
    o.closed_ = true;
}

Output& Output::operator=(Output&& o) noexcept {
    if (this != &o) {
        discard();
        TextSink::operator=(std::move(o));
        name_ = std::move(o.name_);
        fd_ = o.fd_;
        target_ = std::move(o.target_);
        temp_ = std::move(o.temp_);
        slot_ = o.slot_;
        written_ = o.written_;
        failed_ = o.failed_;
        closed_ = o.closed_;
        why_ = std::move(o.why_);
        style_ = o.style_;
        o.fd_ = -1;
        o.temp_.clear();
        o.slot_ = nullptr;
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
        if (written_ && !TextSink::text().empty()) flush();
        return;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ::unlink(temp_.c_str());
    temp_.clear();
    forget_temporary(slot_);
    slot_ = nullptr;
}

// A result file whose write failed: it stays as it was, and the run stops.
void Output::fail_file() {
    discard();
    throw OutputError(name_ + ": " + why_);
}

void Output::mark_failed(std::string why) {
    // The first failure is the one reported; later ones don't replace its reason.
    if (!failed_) why_ = std::move(why);
    failed_ = true;
}

// Continues after partial writes and interrupted calls. The buffer is emptied even on failure, so
// after an error further text is dropped instead of piling up.
void Output::flush() {
    if (failed_) {
        clear();
        return;
    }
    const std::string_view t = TextSink::text();
    std::size_t done = 0;
    while (done < t.size()) {
        ssize_t n = ::write(fd_, t.data() + done, t.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            mark_failed(std::string("write failed: ") + std::strerror(errno));
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    clear();
}

void Output::begin_statement() {
    if (closed_) throw std::logic_error("write to a closed stream " + name_);
    written_ = true;
}

void Output::record_ended() {
    if (TextSink::text().size() >= kFlushAt) {
        flush();
        // A result file stops the run at once, while a failed standard output lets it continue
        // until close() throws.
        if (failed_ && !temp_.empty()) fail_file();
    }
}

void Output::record(std::string_view text) {
    begin_statement();
    put(text);
    end_record();
}

// A final newline adds no empty record: "a\n\nb\n" gives "a", "" and "b". Empty text writes
// nothing and does not mark the stream as written.
void Output::text(std::string_view text) {
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        record(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    }
}

// Marks the stream as written without adding text, so close() replaces the file by an empty one
// instead of keeping its content.
void Output::empty() { begin_statement(); }

void Output::list(std::span<const Item> items) {
    begin_statement();
    ListWriter w(*this, style_.list);
    for (const Item& it : items) w.item(it);
    w.end();
}

void Output::list(std::initializer_list<Item> head, std::span<const double> reals) {
    begin_statement();
    ListWriter w(*this, style_.list);
    for (const Item& it : head) w.item(it);
    for (double x : reals) w.real(x);
    w.end();
}

void Output::list(std::span<const double> values, std::string_view label) {
    begin_statement();
    ListWriter w(*this, style_.list);
    w.labelled(values, label);
    w.end();
}

void Output::format(const Format& fmt, std::span<const Value> values) {
    begin_statement();
    fmt.write(*this, ValueList(values), style_.d_letter);
}

void Output::format(const Format& fmt, std::span<const double> reals) {
    begin_statement();
    fmt.write(*this, ValueList(reals), style_.d_letter);
}

void Output::format(const Format& fmt, int lead, std::span<const double> reals) {
    begin_statement();
    fmt.write(*this, ValueList(lead, reals), style_.d_letter);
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
    forget_temporary(slot_);
    slot_ = nullptr;
    closed_ = true;
}

}  // namespace pf
