// List-directed reading of text records.
//
// One call of read() is one read statement: it starts at the first record not
// yet touched by an earlier statement, fills its targets from values separated
// by blanks, tabs, commas or ends of record (over as many records as needed),
// and discards the rest of the record holding the last value it used.
// "r*v" gives r copies of v; "r*" and an empty value between commas are null
// values that leave their target unchanged; a slash ends the statement and
// leaves the remaining targets unchanged. Reals accept the exponent letters
// E, e, D and d; an integer target accepts only an optional sign and digits.
// Any failure (end of file, a value not of the target's kind) throws
// InputError with a message naming the file and the record; an end of file
// or a value that is not a number also tells when an earlier statement left
// numbers unread at the end of its record (a file written with several
// values on a record where each read starts a new one).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <variant>

namespace pf {

enum class Opening {
    MustExist,  // a missing file stops the run at the open
    MayExist,   // a missing file is created empty (its first read then fails)
};

class ListReader {
public:
    using Target = std::variant<int*, double*, float*>;

    // Opens and loads the whole file. Throws InputError when it is missing
    // (MustExist), cannot be created (MayExist), or cannot be read.
    static ListReader open(const std::string& name, Opening how);

    // A reader over text held in memory (tests, fuzzing). `name` is used in messages.
    static ListReader fromText(std::string name, std::string text);

    void read(std::span<const Target> targets);
    void read(std::initializer_list<Target> targets) { read(std::span<const Target>(targets.begin(), targets.size())); }
    // One statement with the targets v[0], ..., v[n-1].
    void read(double* v, int n);
    // read(a, b, c): one statement with the targets a, b, c.
    template <class... T>
    void values(T&... v) {
        read({Target(&v)...});
    }

    const std::string& name() const { return name_; }
    // Number of the record the next statement starts at (1 = first).
    std::size_t next_record() const { return record_ + 1; }
    // Closing only forgets the content; reading after it is a programming error.
    void close();

private:
    ListReader(std::string name, std::string text);
    std::string empty_message() const;
    // How many numbers stand on the record from `pos` on (up to its end, a
    // slash or the first item that is not a number).
    std::size_t numbers_from(std::size_t pos) const;
    // The note added to an end of file or a value that is not a number when
    // an earlier statement dropped numbers from the end of its record.
    std::string hint() const;

    std::string name_;
    std::string text_;
    std::size_t pos_ = 0;     // offset of the next character to scan
    std::size_t record_ = 0;  // records fully consumed so far
    bool closed_ = false;
    bool created_ = false;  // the open created the file, empty
    // The first record whose further numbers a statement dropped (0: none),
    // the values the statement took from it and the numbers dropped.
    std::size_t dropped_record_ = 0;
    std::size_t dropped_taken_ = 0;
    std::size_t dropped_count_ = 0;
};

}  // namespace pf
