// The characters of records being written: a growing buffer in which every
// field and item is formatted in place, the record still open at its end.
// Its owner decides what happens when a record ends (the buffered writer
// flushes it when full; a layout for inspection keeps it).
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pf {

class TextSink {
public:
    TextSink() = default;
    TextSink(TextSink&& o) noexcept
        : buf_(std::move(o.buf_)),
          cap_(std::exchange(o.cap_, 0)),
          size_(std::exchange(o.size_, 0)),
          start_(std::exchange(o.start_, 0)) {}
    TextSink& operator=(TextSink&& o) noexcept {
        buf_ = std::move(o.buf_);
        cap_ = std::exchange(o.cap_, 0);
        size_ = std::exchange(o.size_, 0);
        start_ = std::exchange(o.start_, 0);
        return *this;
    }
    TextSink(const TextSink&) = delete;
    TextSink& operator=(const TextSink&) = delete;
    virtual ~TextSink() = default;

    // Room for n more characters; where to write them. Then wrote(end).
    char* room(std::size_t n) {
        if (cap_ - size_ < n) grow(n);
        return buf_.get() + size_;
    }
    void wrote(const char* end) { size_ = static_cast<std::size_t>(end - buf_.get()); }

    void put(std::string_view s) {
        if (s.empty()) return;
        char* p = room(s.size());
        copy(p, s.data(), s.size());
        size_ += s.size();
    }
    void put(char c) {
        *room(1) = c;
        ++size_;
    }
    void blanks(std::size_t n) {
        if (n == 0) return;
        std::memset(room(n), ' ', n);
        size_ += n;
    }

    // Characters in the record now open.
    std::size_t column() const { return size_ - start_; }
    // Ends the open record with its line feed.
    void end_record() {
        put('\n');
        start_ = size_;
        record_ended();
    }

protected:
    // After every record; nothing by default.
    virtual void record_ended() {}

    // The characters of the ended records (and of the open one, if any).
    std::string_view text() const { return {buf_.get(), size_}; }
    // Forgets the ended records; only at a record boundary.
    void clear() { size_ = start_ = 0; }
    // Room for n characters in all, taken as asked (not rounded up).
    void reserve(std::size_t n) {
        if (cap_ < n) reallocate(n);
    }

private:
    // n > 0 characters; the short ones (most items) by two overlapping
    // fixed-size copies within [from, from + n), not by a call.
    static void copy(char* to, const char* from, std::size_t n) {
        if (n >= 8 && n <= 16) {
            std::memcpy(to, from, 8);
            std::memcpy(to + n - 8, from + n - 8, 8);
        } else if (n >= 4 && n < 8) {
            std::memcpy(to, from, 4);
            std::memcpy(to + n - 4, from + n - 4, 4);
        } else if (n < 4) {
            to[0] = from[0];
            if (n > 1) to[1] = from[1];
            if (n > 2) to[2] = from[2];
        } else {
            std::memcpy(to, from, n);
        }
    }

    void grow(std::size_t n) {
        std::size_t cap = cap_ < 256 ? 256 : cap_;
        while (cap - size_ < n) cap *= 2;
        reallocate(cap);
    }
    void reallocate(std::size_t cap) {
        std::unique_ptr<char[]> b(new char[cap]);
        if (size_ > 0) std::memcpy(b.get(), buf_.get(), size_);
        buf_ = std::move(b);
        cap_ = cap;
    }

    std::unique_ptr<char[]> buf_;
    std::size_t cap_ = 0;
    std::size_t size_ = 0;
    std::size_t start_ = 0;  // where the open record begins
};

// Keeps the records written to it, for a caller that wants them as strings.
class RecordCollector final : public TextSink {
public:
    // The ended records, without their line feeds.
    std::vector<std::string> take() const {
        std::vector<std::string> records;
        std::string_view t = text();
        for (std::size_t nl; (nl = t.find('\n')) != std::string_view::npos; t.remove_prefix(nl + 1)) {
            records.emplace_back(t.substr(0, nl));
        }
        return records;
    }
};

}  // namespace pf
