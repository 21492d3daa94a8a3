/*
 * Parses a format text once into a tree of nodes, then walks that tree for each write, pairing
 * data descriptors with values. Parsing happens in the constructor, so a malformed text throws
 * there and not at the first write. The walk carries two counters from one pass over the tree to
 * the next: the next value to use and the position in the open record. A pass that reaches the end
 * with values left is followed by another from the reversion point, and the last record is closed
 * after the final pass.
 */
#include "format.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "numfmt.h"
#include "textsink.h"

namespace pf {
namespace {

using Node = Format::Node;

// Recursive-descent parser of a format text.
class Parser {
public:
    // Keeps a view, not a copy, so the text must outlive the parser; the constructor of Format
    // uses it as a temporary within one expression.
    explicit Parser(std::string_view s) : s_(s) {}

    std::vector<Node> parse_format() {
        skip();
        expect('(');
        std::vector<Node> items = parse_list();
        expect(')');
        skip();
        if (p_ != s_.size()) fail("text after the closing parenthesis");
        return items;
    }

private:
    [[noreturn]] void fail(const char* what) const {
        throw std::logic_error("format " + std::string(s_) + ": " + what);
    }
    void skip() {
        while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t')) ++p_;
    }
    // Blanks are skipped and letters raised to capitals here, so callers compare with capitals
    // only. p_ stays on the character returned and the caller steps over it. The end of the text
    // reads as '\0', which makes expect fail there as well.
    char peek() {
        skip();
        return p_ < s_.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(s_[p_]))) : '\0';
    }
    void expect(char c) {
        if (peek() != c) fail("unexpected character");
        ++p_;
    }
    int number() {
        skip();
        if (p_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[p_]))) fail("number expected");
        int v = 0;
        while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_]))) {
            v = v * 10 + (s_[p_++] - '0');
            // Tested after each digit, so v is at most 100000 before the next multiplication and
            // the largest intermediate value is 1000009, well inside int.
            if (v > 100000) fail("number too large");
        }
        return v;
    }

    // Items separated by commas; a slash needs no comma around it.
    std::vector<Node> parse_list() {
        std::vector<Node> items;
        while (true) {
            char c = peek();
            if (c == ')') break;
            // Commas are skipped wherever they stand, so (I5,,F8.2) and (I5 F8.2) both give two
            // nodes.
            if (c == ',') {
                ++p_;
                continue;
            }
            if (c == '\0') fail("missing closing parenthesis");
            items.push_back(parse_item());
        }
        return items;
    }

    Node parse_item() {
        char c = peek();
        if (c == '/') {
            ++p_;
            return Node{Node::Slash, 1, 0, 0, {}, {}};
        }
        if (c == '\'') return Node{Node::Text, 1, 0, 0, quoted(), {}};
        int repeat = 1;
        bool counted = std::isdigit(static_cast<unsigned char>(c));
        // Slash and text have already returned, so a count before either of them, as in 2/, runs
        // on to the default branch below and is rejected.
        if (counted) repeat = number();
        c = peek();
        if (c == 'X') {
            if (!counted) fail("X needs a count");
            ++p_;
            // The number before X goes into w and repeat stays 1: 5X is one move of five
            // positions, not five moves.
            return Node{Node::X, 1, repeat, 0, {}, {}};
        }
        if (c == '(') {
            ++p_;
            // The nested parse_list stops on the closing parenthesis without taking it; the expect
            // that follows consumes it.
            Node g{Node::Group, repeat, 0, 0, {}, parse_list()};
            expect(')');
            return g;
        }
        Node n{Node::I, repeat, 0, 0, {}, {}};
        switch (c) {
        case 'I': n.kind = Node::I; break;
        case 'E': n.kind = Node::E; break;
        case 'D': n.kind = Node::D; break;
        case 'F': n.kind = Node::F; break;
        default: fail("unknown descriptor");
        }
        ++p_;
        n.w = number();
        if (n.kind != Node::I) {
            expect('.');
            n.d = number();
            // F8.0 is accepted, while E12.0 is not.
            if (n.kind != Node::F && n.d < 1) fail("E and D need at least one digit");
        }
        if (n.w < 1) fail("field width must be positive");
        return n;
    }

    // Entered with p_ on the opening apostrophe. It reads s_ directly and not through peek, which
    // would drop blanks and change the case of the text.
    std::string quoted() {
        ++p_;  // opening apostrophe
        std::string t;
        while (true) {
            if (p_ >= s_.size()) fail("unterminated text");
            char c = s_[p_++];
            if (c == '\'') {
                // A doubled apostrophe stands for one inside the text: 'it''s' gives it's.
                if (p_ < s_.size() && s_[p_] == '\'') {
                    t.push_back('\'');
                    ++p_;
                    continue;
                }
                return t;
            }
            t.push_back(c);
        }
    }

    std::string_view s_;
    std::size_t p_ = 0;
};

bool has_data(const std::vector<Node>& items) {
    for (const Node& n : items) {
        if (n.kind == Node::I || n.kind == Node::E || n.kind == Node::D || n.kind == Node::F) return true;
        if (n.kind == Node::Group && has_data(n.items)) return true;
    }
    return false;
}

// The state of one write statement being written.
class Writer {
public:
    Writer(TextSink& out, const ValueList& values, char d_letter) : out_(out), v_(values), letter_(d_letter) {}

    // Processes items[from..]; false when a data descriptor finds no value left.
    bool walk(const std::vector<Node>& items, std::size_t from = 0) {
        // from applies to this level only; a nested group is walked from its first item on each
        // repeat.
        for (std::size_t idx = from; idx < items.size(); ++idx) {
            const Node& n = items[idx];
            if (n.kind == Node::I || n.kind == Node::E || n.kind == Node::D || n.kind == Node::F) {
                // fields deals with the repeat count itself, so data descriptors must not enter
                // the repeat loop below.
                if (!fields(n)) return false;
                continue;
            }
            for (int r = 0; r < n.repeat; ++r) {
                switch (n.kind) {
                case Node::X: pos_ += static_cast<std::size_t>(n.w); break;
                case Node::Text: put(n.text); break;
                case Node::Slash: end_record(); break;
                default:
                    if (!walk(n.items)) return false;
                }
            }
        }
        return true;
    }

    void end_record() {
        out_.end_record();
        // Also drops moves by nX that nothing followed, so they leave no blanks at the end of the
        // record.
        pos_ = 0;
    }
    bool values_left() const { return k_ < v_.size(); }
    std::size_t consumed() const { return k_; }

private:
    // The blanks of nX before what is written next; they appear only now.
    std::size_t pending() const { return pos_ - out_.column(); }

    void put(const std::string& s) {
        out_.blanks(pending());
        out_.put(s);
        pos_ = out_.column();
    }

    // The fields of descriptor n, as many as its repeat count asks for,
    // formatted in place one after the other; false when the values ran out.
    bool fields(const Node& n) {
        const std::size_t left = v_.size() - k_;
        const std::size_t count = std::min(static_cast<std::size_t>(n.repeat), left);
        // Returns before the gap is filled, so a pending nX writes nothing when no value follows
        // it.
        if (count == 0) return false;
        const std::size_t gap = pending();
        const std::size_t w = static_cast<std::size_t>(n.w);
        // One request covers the blanks, the fields and the slack: a gap of 2 and three values
        // under F8.3 ask for 2 + 24 + kFieldsSlack. p then moves along with each field, and the
        // sink learns the end of the text from wrote, which must come before column is read again.
        char* p = out_.room(gap + count * w + kFieldsSlack);
        if (gap > 0) std::memset(p, ' ', gap);
        p += gap;
        const std::size_t end = k_ + count;
        const bool integer = n.kind == Node::I;
        // The kinds of the whole run are checked before the first field is formatted, so a
        // mismatch throws with k_ unmoved and nothing reported to the sink.
        for (std::size_t k = k_; k < end; ++k) {
            if (integer != v_.is_int(k)) throw std::logic_error("format: value of the wrong kind for its descriptor");
        }
        switch (n.kind) {
        case Node::I:
            for (; k_ < end; ++k_) p = put_field_i(p, v_.integer(k_), n.w);
            break;
        case Node::E:
        case Node::D: {
            const char letter = n.kind == Node::E ? 'E' : letter_;
            // Reals standing in an array are formatted in one call, which leaves k_ at end and the
            // loop below idle. For a list of Values the pointer is null and the loop does the
            // work.
            if (const double* x = v_.reals_from(k_)) {
                p = put_fields_e(p, x, count, n.w, n.d, letter);
                k_ = end;
            }
            for (; k_ < end; ++k_) p = put_field_e(p, v_.real(k_), n.w, n.d, letter);
            break;
        }
        default:
            for (; k_ < end; ++k_) p = put_field_f(p, v_.real(k_), n.w, n.d);
        }
        out_.wrote(p);
        pos_ = out_.column();
        // 3I5 with two values left writes two fields and returns false, which ends the walk at
        // every level.
        return count == static_cast<std::size_t>(n.repeat);
    }

    TextSink& out_;
    const ValueList& v_;
    char letter_;
    std::size_t k_ = 0;
    std::size_t pos_ = 0;  // the position in the open record
};

}  // namespace

Format::Format(std::string_view text) : items_(Parser(text).parse_format()) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // Later groups overwrite earlier ones: (I5,2(F8.3),(I3),/) ends with index 2. Groups
        // nested deeper are not looked at.
        if (items_[i].kind == Node::Group) reversion_ = static_cast<int>(i);
    }
    has_data_ = has_data(items_);
}

void Format::write(TextSink& out, const ValueList& values, char d_letter) const {
    if (values.size() > 0 && !has_data_) {
        throw std::logic_error("format without data descriptors given values");
    }
    Writer w(out, values, d_letter);
    // Walked once even without values, so leading texts still appear. (I5) with three values takes
    // this walk and two reversions, giving three records.
    bool reached_end = w.walk(items_);
    // Format reversion: each return to the last top-level group starts a new record.
    while (reached_end && w.values_left()) {
        w.end_record();
        std::size_t before = w.consumed();
        reached_end = w.walk(items_, static_cast<std::size_t>(reversion_));
        // Stops an endless loop: in ((I5),('x')) with two values, the reversion group writes its
        // text but can never take the second value.
        if (w.consumed() == before) throw std::logic_error("format reversion consumes no value");
    }
    w.end_record();
}

std::vector<std::string> Format::layout(std::span<const Value> values, char d_letter) const {
    RecordCollector c;
    write(c, ValueList(values), d_letter);
    return c.take();
}

}  // namespace pf
