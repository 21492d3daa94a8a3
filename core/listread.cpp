/*
 * Reads numbers from a text file held wholly in memory, in the manner of Fortran list-directed
 * input. Opening loads the file, or creates an absent one empty where that is allowed; a read then
 * walks the text from the position and record number left by the previous one, filling its targets
 * by their kind. Commas, repeat counts and a slash decide which targets are filled. A completed
 * statement drops the rest of its record, so the next one begins on a new line. The first numbers
 * lost that way are remembered and offered as a hint when a later read fails.
 */
#include "listread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "errors.h"

namespace pf {
namespace {

// The carriage return counts as blank, so lines ending in CR LF read like plain ones. The line
// feed is left out because the reader has to see it to count records.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool ends_value(char c) { return is_blank(c) || c == ',' || c == '/' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The token as it may appear in a message: printable, and not too long.
std::string shown(std::string_view tok) {
    std::string s;
    for (char c : tok.substr(0, 40)) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f) {
            s.push_back(c);
        } else {
            static const char hex[] = "0123456789abcdef";
            s += "\\x";
            s.push_back(hex[u >> 4]);
            s.push_back(hex[u & 15]);
        }
    }
    if (tok.size() > 40) s += "...";
    return "\"" + s + "\"";
}

// Integer grammar: optional sign, digits.
bool parse_int(std::string_view tok, int& out, bool& range) {
    // A sign alone, or an empty token, leaves no digits and is refused here, which also makes the
    // look at tok[0] below valid.
    std::size_t p = (!tok.empty() && (tok[0] == '+' || tok[0] == '-')) ? 1 : 0;
    if (p == tok.size()) return false;
    for (std::size_t i = p; i < tok.size(); ++i) {
        if (!is_digit(tok[i])) return false;
    }
    // std::from_chars takes a leading minus but not a plus, so the plus is stepped over.
    const char* first = tok.data() + (tok[0] == '+' ? 1 : 0);
    auto res = std::from_chars(first, tok.data() + tok.size(), out);
    // The token is known to be digits by now, so a failure here can only mean that the number does
    // not fit an int.
    range = res.ec == std::errc::result_out_of_range;
    return res.ec == std::errc();
}

// Real grammar: optional sign, digits with an optional point (at least one
// digit), optional exponent E, e, D or d with an optional sign and digits.
// Returns the text in the form std::from_chars reads, or "" when invalid.
std::string real_text(std::string_view tok) {
    // Rewrites the token while checking it: "+1.5D+03" becomes "1.5e+03". The leading plus is
    // dropped because std::from_chars refuses it, while a plus inside the exponent is accepted.
    // Words such as "inf" or "nan" have no digits and come back empty.
    std::string s;
    std::size_t p = 0;
    if (p < tok.size() && (tok[p] == '+' || tok[p] == '-')) {
        if (tok[p] == '-') s.push_back('-');
        ++p;
    }
    int digits = 0;
    bool point = false;
    for (; p < tok.size(); ++p) {
        char c = tok[p];
        if (is_digit(c)) {
            ++digits;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
        s.push_back(c);
    }
    if (digits == 0) return "";
    if (p < tok.size()) {
        char c = tok[p];
        if (c != 'E' && c != 'e' && c != 'D' && c != 'd') return "";
        s.push_back('e');
        ++p;
        if (p < tok.size() && (tok[p] == '+' || tok[p] == '-')) s.push_back(tok[p++]);
        if (p == tok.size()) return "";
        for (; p < tok.size(); ++p) {
            if (!is_digit(tok[p])) return "";
            s.push_back(tok[p]);
        }
    }
    return s;
}

// A value too small for its kind reads as the nearest one (a subnormal or a
// signed zero); only a value too large for it is out of range.
double read_tiny(const std::string& s, double) { return std::strtod(s.c_str(), nullptr); }
// The second argument carries no value; its type picks the overload, so that a float is rounded
// once, directly from the text.
float read_tiny(const std::string& s, float) { return std::strtof(s.c_str(), nullptr); }

template <class T>
bool parse_real(std::string_view tok, T& out, bool& range) {
    std::string s = real_text(tok);
    if (s.empty()) return false;
    auto res = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
    // std::from_chars gives the same error for too large and too small and leaves the target
    // alone. The C conversion tells them apart: for a double, "1e-400" gives a finite zero, which
    // is stored, and "1e400" gives infinity, which falls through to the range error.
    if (res.ec == std::errc::result_out_of_range) {
        T tiny = read_tiny(s, T{});
        if (std::isfinite(tiny)) {
            out = tiny;
            return true;
        }
    }
    range = res.ec == std::errc::result_out_of_range;
    return res.ec == std::errc() && res.ptr == s.data() + s.size();
}

// Closes the descriptor it holds when it goes out of scope.
struct FdGuard {
    explicit FdGuard(int f) : fd(f) {}
    // Copying is barred because two guards on one descriptor would close it twice.
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    ~FdGuard() { ::close(fd); }
    int fd;
};

// A negative size means that the size is not known, and the message then leaves it out.
InputError too_large(const std::string& name, long long size) {
    return InputError(name + ": the file is too large to be held in memory" +
                      (size >= 0 ? " (" + std::to_string(size) + " bytes)" : std::string()));
}

}  // namespace

ListReader::ListReader(std::string name, std::string text) : name_(std::move(name)), text_(std::move(text)) {}

ListReader ListReader::fromText(std::string name, std::string text) {
    return ListReader(std::move(name), std::move(text));
}

ListReader ListReader::open(const std::string& name, Opening how) {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    bool created = false;
    if (fd < 0 && errno == ENOENT) {
        if (how == Opening::MustExist) throw InputError(name + ": the file does not exist");
        fd = ::open(name.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);  // created empty
        // Remembered so that a later complaint about the empty text can say that the file was
        // missing.
        created = true;
        if (fd < 0) throw InputError(name + ": cannot create the file: " + std::strerror(errno));
    }
    if (fd < 0) throw InputError(name + ": cannot open the file: " + std::strerror(errno));
    const FdGuard guard{fd};
    struct stat st {};
    bool have_size = ::fstat(fd, &st) == 0;
    if (have_size && S_ISDIR(st.st_mode)) throw InputError(name + ": is a directory, not a file");
    // The whole file is held in memory: one that does not fit is an input error.
    std::string text;
    char buf[65536];
    try {
        // The reported size only spares reallocations; the loop below reads until the end,
        // whatever the size was. An impossible size makes reserve throw, which the handlers below
        // turn into an input error.
        if (have_size && S_ISREG(st.st_mode) && st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
        while (true) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0) {
                // A signal interrupted the read before any data came, so it is simply tried again.
                if (errno == EINTR) continue;
                // Kept at once, since building the message may allocate and change errno.
                const int err = errno;
                throw InputError(name + ": read error: " + std::strerror(err));
            }
            if (n == 0) break;
            text.append(buf, static_cast<std::size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        throw too_large(name, have_size ? st.st_size : -1);
    } catch (const std::length_error&) {
        throw too_large(name, have_size ? st.st_size : -1);
    }
    ListReader r(name, std::move(text));
    r.created_ = created;
    return r;
}

std::string ListReader::empty_message() const {
    return name_ + (created_ ? ": the file does not exist (it was created empty)" : ": the file is empty");
}

void ListReader::close() {
    // Set apart from the cleared text, so that a read after closing is a logic error and is not
    // mistaken for reading an empty file.
    closed_ = true;
    text_.clear();
    text_.shrink_to_fit();
}

// Counts ahead without moving the reader, up to the end of the record, a slash or the first token
// that is not a plain real. From "4, 5 abc 6" it returns 2; a repeat form such as "3*1.5" also
// ends the count.
std::size_t ListReader::numbers_from(std::size_t pos) const {
    std::size_t count = 0;
    const std::size_t size = text_.size();
    while (pos < size && text_[pos] != '\n') {
        char c = text_[pos];
        if (is_blank(c) || c == ',') {
            ++pos;
            continue;
        }
        if (c == '/') break;
        std::size_t start = pos;
        while (pos < size && !ends_value(text_[pos])) ++pos;
        if (real_text(std::string_view(text_.data() + start, pos - start)).empty()) break;
        ++count;
    }
    return count;
}

std::string ListReader::hint() const {
    // Record numbers are kept from 1, so 0 means that nothing has been dropped. If one value was
    // taken from "1 2 3" on record 1, the hint speaks of the 2 values after the first on record 1.
    if (dropped_record_ == 0) return "";
    auto values = [](std::size_t k) { return k == 1 ? std::string("value") : std::to_string(k) + " values"; };
    std::string first = dropped_taken_ == 1 ? "the first" : "the first " + std::to_string(dropped_taken_);
    return "; hint: each read starts on a new record, so the " + values(dropped_count_) + " after " + first +
           " on record " + std::to_string(dropped_record_) + (dropped_count_ == 1 ? " was" : " were") + " ignored";
}

void ListReader::read(double* v, int n) {
    std::vector<Target> targets;
    // A zero or negative n gives an empty target list, which the general read treats as skipping
    // one record.
    targets.reserve(static_cast<std::size_t>(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i) targets.emplace_back(v + i);
    read(targets);
}

void ListReader::read(std::span<const Target> targets) {
    if (closed_) throw std::logic_error("read from a closed stream " + name_);
    const std::size_t n = targets.size();
    const std::size_t size = text_.size();
    std::size_t t = 0;          // next target
    // Tells a separating comma from an empty value. With "1,,3" and three targets, the first comma
    // closes the 1, the second passes over target two, and the 3 goes to target three. The flag is
    // not reset at a line feed, so a comma opening the next record still belongs to the value
    // before it.
    bool after_value = false;   // a comma now only separates
    std::size_t on_record = 0;  // values this statement took from the current record
    auto where = [&] { return name_ + ", record " + std::to_string(record_ + 1) + ": "; };
    auto skip_record = [&] {
        while (pos_ < size && text_[pos_] != '\n') ++pos_;
        if (pos_ < size) {
            ++pos_;
            ++record_;
        }
    };
    // The end of a complete statement: the first record whose further numbers
    // are dropped this way is kept for the hint of a later failure.
    auto discard_record = [&] {
        // Only the first loss is kept, and on_record must be above zero, so a statement that skips
        // a record without taking values from it leaves no hint.
        if (dropped_record_ == 0 && on_record > 0) {
            std::size_t dropped = numbers_from(pos_);
            if (dropped > 0) {
                dropped_record_ = record_ + 1;
                dropped_taken_ = on_record;
                dropped_count_ = dropped;
            }
        }
        skip_record();
    };

    if (n == 0) {
        if (pos_ >= size) throw InputError(size == 0 ? empty_message() : name_ + ": end of file");
        discard_record();
        return;
    }
    // Records are crossed until the targets are used up, so one statement may span several lines
    // and blank lines are passed over.
    while (t < n) {
        while (pos_ < size && is_blank(text_[pos_])) ++pos_;
        if (pos_ >= size) {
            if (size == 0) throw InputError(empty_message());
            // A last record without its line feed is a record all the same.
            std::size_t records = record_ + (text_.back() != '\n' ? 1 : 0);
            throw InputError(name_ + ": end of file after record " + std::to_string(records) + " (" +
                             std::to_string(n - t) + " more value(s) expected)" + hint());
        }
        char c = text_[pos_];
        if (c == '\n') {
            ++pos_;
            ++record_;
            on_record = 0;
            continue;
        }
        if (c == ',') {
            if (!after_value) ++t;  // empty value: the target keeps its value
            after_value = false;
            ++pos_;
            continue;
        }
        if (c == '/') {  // ends the statement; the rest of the record is dropped
            // Targets not yet reached keep their values. skip_record is used instead of
            // discard_record, so what follows the slash is not noted for the hint.
            skip_record();
            return;
        }
        std::size_t start = pos_;
        while (pos_ < size && !ends_value(text_[pos_])) ++pos_;
        std::string_view tok(text_.data() + start, pos_ - start);
        after_value = true;
        ++on_record;

        std::size_t repeat = 1;
        std::size_t star = tok.find('*');
        if (star != std::string_view::npos) {
            int r = 0;
            bool range = false;
            std::string_view count = tok.substr(0, star);
            // parse_int accepts a sign, so signed counts are ruled out first; the last test
            // refuses "0*5".
            if (count.empty() || count[0] == '+' || count[0] == '-' || !parse_int(count, r, range) || r <= 0) {
                throw InputError(where() + shown(tok) + " has no valid repeat count");
            }
            repeat = static_cast<std::size_t>(r);
            tok = tok.substr(star + 1);
            if (tok.empty()) {  // r null values
                // Capped at the targets left, so t cannot pass n and the unsigned n - t cannot
                // wrap. "3*,7" keeps three targets and puts 7 in the fourth.
                t += std::min(repeat, n - t);
                continue;
            }
        }
        // The token is parsed anew for each target because their kinds may differ: "2*3" can fill
        // an int and then a double. Repeats beyond the last target are dropped. Targets filled
        // before a failure keep their new values.
        for (std::size_t k = 0; k < repeat && t < n; ++k, ++t) {
            bool ok = false, range = false;
            const char* kind = "";
            if (int* const* pi = std::get_if<int*>(&targets[t])) {
                ok = parse_int(tok, **pi, range);
                kind = "an integer";
            } else if (double* const* pd = std::get_if<double*>(&targets[t])) {
                ok = parse_real(tok, **pd, range);
                kind = "a real number";
            } else {
                ok = parse_real(tok, *std::get<float*>(targets[t]), range);
                kind = "a real number";
            }
            if (!ok) {
                throw InputError(
                    where() + shown(tok) +
                    (range ? " is out of range for " + std::string(kind) : " is not " + std::string(kind) + hint()));
            }
        }
    }
    // Moves past the line feed even when the last value ended the record; otherwise the next
    // statement would begin on the remainder of this one.
    discard_record();
}

}  // namespace pf
