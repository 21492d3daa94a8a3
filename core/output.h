// Buffered record output to a file or to standard output, with the list
// style and exponent letter of the program, and error tracking: a failed
// write never passes for success.
#pragma once

#include <charconv>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format.h"
#include "temporaries.h"
#include "textsink.h"

namespace pf {

enum class ListStyle {
    NineDigit,  // polstrip, polfit2, polfitn, polfitn0
    Shortest,   // polfit1, polfit2e
};

struct Style {
    ListStyle list;
    char d_letter;  // exponent letter written by Dw.d
};
inline constexpr Style kNineDigitStyle{ListStyle::NineDigit, 'E'};
inline constexpr Style kShortestStyle{ListStyle::Shortest, 'D'};

// One item of a list-directed write statement.
struct Item {
    enum Kind { Int, Real, Text };
    Item(int v) : kind(Int), i(v) {}
    Item(long long v) : kind(Int), i(v) {}
    Item(double v) : kind(Real), r(v) {}
    Item(const char* t) : kind(Text), text(t) {}
    Item(std::string_view t) : kind(Text), text(t) {}
    Kind kind;
    long long i = 0;
    double r = 0.0;
    std::string_view text;
};

// The records of one list-directed write statement (at least one record).
std::vector<std::string> list_layout(ListStyle style, std::span<const Item> items);

// One list-directed write statement written item by item into a sink, in
// the program's style; end() ends it (an empty record when it has no item).
class ListWriter {
public:
    ListWriter(TextSink& out, ListStyle style) : out_(out), style_(style) {}
    void item(const Item& it) {
        switch (it.kind) {
        case Item::Int: integer(it.i); break;
        case Item::Real: real(it.r); break;
        case Item::Text: text(it.text); break;
        }
    }
    // Nine-digit style: one blank, then the digits; the width counted is the
    // number of digits alone. Shortest-digit style: the digits after the separator.
    void integer(long long v) {
        char buf[24];
        buf[0] = ' ';
        const char* end = std::to_chars(buf + 1, buf + sizeof buf, v).ptr;
        const std::string_view item(buf, static_cast<std::size_t>(end - buf));  // with its blank
        if (style_ == ListStyle::NineDigit) {
            nine_digit_break(item.size() - 1 - (v < 0 ? 1 : 0));
            out_.put(item);
        } else {
            shortest_separator(false);
            out_.put(item.substr(1));
        }
    }
    // Nine-digit style: one blank, "-" or a blank, the digits; the width
    // counted is the whole item.
    void real(double x);
    // Nine-digit style: a text joins the number before it, and has one blank
    // only at a record's start.
    void text(std::string_view t) {
        if (style_ == ListStyle::NineDigit) {
            nine_digit_break(t.size());
            if (out_.column() == 0) out_.put(' ');
        } else {
            shortest_separator(true);
        }
        out_.put(t);
    }
    // The reals of an array and a label after them. In the nine-digit style
    // a label never stands on a record of its own: when it would not fit
    // after the last value, the record ends before that value, which then
    // starts the label's record (so that a read statement of the values
    // always ends on the label's record).
    void labelled(std::span<const double> values, std::string_view label);
    void end() { out_.end_record(); }

private:
    static constexpr std::size_t kLineLimit = 80;  // nine-digit style records stay under 80 columns

    // Nine-digit style: the item of a real into p (one blank, "-" or a
    // blank, the digits; room for 2 + kMaxItemChars); returns its width.
    static std::size_t nine_digit_real(char* p, double x);

    // Nine-digit style: a break before an item whose width would reach column 80.
    bool breaks_before(std::size_t width) const {
        const std::size_t column = out_.column();
        return column > 0 && column + width >= kLineLimit;
    }
    void nine_digit_break(std::size_t width) {
        if (breaks_before(width)) out_.end_record();
    }
    // Shortest-digit style: the blank that leads the record and separates
    // items, except between two texts.
    void shortest_separator(bool is_text) {
        if (first_ || !(prev_text_ && is_text)) out_.put(' ');
        first_ = false;
        prev_text_ = is_text;
    }

    TextSink& out_;
    ListStyle style_;
    bool first_ = true;
    bool prev_text_ = false;
};

// A buffered writer is a sink of records; its buffer is written out at the
// first record end at which it holds 64 KiB or more.
class Output : private TextSink {
public:
    // Standard output.
    static Output standard(Style style);
    // A result file that may or may not exist: created empty when missing.
    // What is written goes to a temporary file beside it, which close()
    // renames over it; until then, and whenever the write fails, the file
    // keeps its earlier content. A file nothing is written to keeps it too.
    // The temporary is registered (temporaries.h): a run that a signal ends
    // through remove_temporaries() leaves none behind.
    // A symbolic link is followed: the file it leads to is the one replaced
    // (the link stays). A name held by a directory, a device or anything else
    // that is not a regular file is refused.
    // Throws OutputError when the file or its temporary cannot be created.
    static Output open(const std::string& name, Style style);

    Output(Output&&) noexcept;
    Output& operator=(Output&&) noexcept;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    // An open result file is discarded, never committed: a run that ends
    // early leaves the file as it was.
    ~Output();

    // One list-directed write statement.
    void list(std::span<const Item> items);
    void list(std::initializer_list<Item> items) { list(std::span<const Item>(items.begin(), items.size())); }
    // A list statement: leading items followed by the reals of an array.
    void list(std::initializer_list<Item> head, std::span<const double> reals);
    // A list statement: the reals of an array and their label (ListWriter::labelled).
    void list(std::span<const double> values, std::string_view label);

    // One formatted write statement.
    void format(const Format& fmt, std::span<const Value> values);
    void format(const Format& fmt, std::span<const double> reals);
    void format(const Format& fmt, std::initializer_list<Value> values) {
        format(fmt, std::span<const Value>(values.begin(), values.size()));
    }
    // An integer followed by the reals of an array (a numbered row).
    void format(const Format& fmt, int lead, std::span<const double> reals);

    // One record as it stands (without its line feed). A result file whose
    // write fails throws OutputError at once (its temporary removed);
    // standard output records the failure and goes on.
    void record(std::string_view text);
    // A text, one record a line (a line feed ends a line; the last line
    // needs none).
    void text(std::string_view text);

    // Replaces the file's earlier content by nothing at close, as a write
    // statement would (a result that has no rows this run).
    void empty();

    // Flushes and closes; a written result file then replaces the earlier
    // one. Throws OutputError when any write, the flush, the close or the
    // replacement failed (for standard output too). Closing twice does nothing.
    void close();

    // Marks the stream as failed from the start (standard output closed).
    void mark_failed(std::string why);

private:
    Output(std::string name, int fd, Style style);
    // The checks of every write statement: the stream is open; it has been written.
    void begin_statement();
    void record_ended() override;
    void flush();
    void discard() noexcept;
    [[noreturn]] void fail_file();

    std::string name_;
    int fd_ = -1;
    std::string target_;             // a result file: the file replaced at close
    std::string temp_;               // a result file: its temporary, "" once gone
    TemporarySlot* slot_ = nullptr;  // its registration, until the temporary is gone
    bool written_ = false;           // a record was written: the file is replaced
    bool failed_ = false;
    bool closed_ = false;
    std::string why_;  // first failure
    Style style_;
};

}  // namespace pf
