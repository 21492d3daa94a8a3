#include "output.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "errors.h"
#include "numfmt.h"

namespace pf {
namespace {

constexpr std::size_t kLineLimit = 80;            // nine-digit style records stay under 80 columns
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

Output::Output(std::string name, int fd, bool own, Style style)
    : name_(std::move(name)), fd_(fd), own_(own), style_(style) {}

Output Output::standard(Style style) {
    Output o("standard output", STDOUT_FILENO, false, style);
    o.truncated_ = true;  // a stream, nothing to replace
    return o;
}

Output Output::open(const std::string& name, Style style) {
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        throw OutputError(name + ": cannot open for writing: " + std::strerror(errno));
    }
    return Output(name, fd, true, style);
}

Output::Output(Output&& o) noexcept
    : name_(std::move(o.name_)), fd_(o.fd_), own_(o.own_), written_(o.written_),
      truncated_(o.truncated_), failed_(o.failed_), closed_(o.closed_), why_(std::move(o.why_)),
      buffer_(std::move(o.buffer_)), style_(o.style_) {
    o.fd_ = -1;
    o.own_ = false;
    o.closed_ = true;
}

Output& Output::operator=(Output&& o) noexcept {
    if (this != &o) {
        if (!closed_) {
            try { close(); } catch (...) {}
        }
        name_ = std::move(o.name_);
        fd_ = o.fd_;
        own_ = o.own_;
        written_ = o.written_;
        truncated_ = o.truncated_;
        failed_ = o.failed_;
        closed_ = o.closed_;
        why_ = std::move(o.why_);
        buffer_ = std::move(o.buffer_);
        style_ = o.style_;
        o.fd_ = -1;
        o.own_ = false;
        o.closed_ = true;
    }
    return *this;
}

Output::~Output() {
    // A run that ends early keeps what was already written.
    if (!closed_) {
        try { close(); } catch (...) {}
    }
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
    if (!truncated_) {
        if (::ftruncate(fd_, 0) != 0) {
            mark_failed(std::string("cannot replace the file: ") + std::strerror(errno));
            buffer_.clear();
            return;
        }
        truncated_ = true;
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
    if (buffer_.size() >= kFlushAt) flush();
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
    closed_ = true;
    if (written_ && (!buffer_.empty() || !truncated_)) flush();
    if (own_ && fd_ >= 0) {
        if (::close(fd_) != 0) mark_failed(std::string("close failed: ") + std::strerror(errno));
        fd_ = -1;
    }
    if (failed_) throw OutputError(name_ + ": " + why_);
}

}  // namespace pf
