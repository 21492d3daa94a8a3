// Format strings of formatted writing: Iw, Ew.d, Dw.d, Fw.d, nX, 'text', /,
// repeat counts on descriptors and groups, either letter case.
//
// Writing follows the record rules: values are consumed left to right; at the
// format's own closing parenthesis with values left, the record ends and
// control returns to the last group directly inside the format (with its
// repeat count), or to the start when there is none; when no value remains,
// texts, nX and / are still processed up to the next data descriptor.
// nX leaves blanks only where something is written after them.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pf {

class TextSink;

// One value of a formatted write statement: an integer or a real.
struct Value {
    Value(int v) : is_int(true), i(v) {}
    Value(double v) : is_int(false), r(v) {}
    bool is_int;
    long long i = 0;
    double r = 0.0;
};

// The values of one formatted write statement, in order, without copying
// them: a list of Values, or the reals of an array after an optional
// leading integer (a row number and its row).
class ValueList {
public:
    ValueList(std::span<const Value> values) : values_(values.data()), n_(values.size()) {}
    ValueList(std::span<const double> reals) : reals_(reals.data()), n_(reals.size()) {}
    ValueList(int lead, std::span<const double> reals)
        : reals_(reals.data()), n_(reals.size() + 1), lead_(true), lead_value_(lead) {}

    std::size_t size() const { return n_; }
    bool is_int(std::size_t k) const { return values_ ? values_[k].is_int : lead_ && k == 0; }
    long long integer(std::size_t k) const { return values_ ? values_[k].i : lead_value_; }
    double real(std::size_t k) const { return values_ ? values_[k].r : reals_[k - (lead_ ? 1 : 0)]; }
    // The reals from value k on, when they stand one after another in an
    // array (k not the leading integer); null otherwise.
    const double* reals_from(std::size_t k) const {
        return values_ || (lead_ && k == 0) ? nullptr : reals_ + (k - (lead_ ? 1 : 0));
    }

private:
    const Value* values_ = nullptr;
    const double* reals_ = nullptr;
    std::size_t n_ = 0;
    bool lead_ = false;
    long long lead_value_ = 0;
};

class Format {
public:
    // Parses the format text (with its outer parentheses). A malformed format
    // is a programming error: std::logic_error.
    explicit Format(std::string_view text);

    // The records one write statement produces. `d_letter` is the exponent
    // letter of D descriptors ('E' or 'D', per program). An integer value under
    // a real descriptor, or a real under I, is a programming error.
    std::vector<std::string> layout(std::span<const Value> values, char d_letter) const;

    // The same records written into `out`, each field formatted in place.
    void write(TextSink& out, const ValueList& values, char d_letter) const;

    struct Node {
        enum Kind { I, E, D, F, X, Text, Slash, Group } kind;
        int repeat = 1;
        int w = 0, d = 0;         // field width and digits; X: count
        std::string text;         // Text
        std::vector<Node> items;  // Group
    };

private:
    std::vector<Node> items_;  // the descriptors inside the outer parentheses
    int reversion_ = 0;        // index in items_ of the last top-level group, or 0
    bool has_data_ = false;    // a data descriptor stands somewhere in it
};

}  // namespace pf
