/*
 * Checks the curve reader and the bounds on mode lists with GoogleTest, on text in memory and on
 * files written for the purpose. Tables of cases hold an input and the expected points, layout or
 * part of an error message, and a loop runs the reader on them under a trace that names the
 * failing case. Text builders supply valid rows, so that a refusal comes from the fault put before
 * or among them rather than from too few points. The file tests write into a temporary folder that
 * lives as long as the test, and turn a reader's exception into text to compare.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "curve.h"
#include "modes_file.h"

using polident::CurveError;
using polident::parse_curve;
using polident::read_curve;

namespace {

// Eight points of y = 10 s, written in each layout.
struct Layout {
    // Printed by SCOPED_TRACE when a check fails; it has no part in the parsing.
    const char* what;
    // The name passed to the parser. It matters for id.dat, whose pairs are read as log10 s, while
    // cases with other layouts can share one name such as a.csv.
    const char* name;
    std::string text;
    const char* layout;
};

// Row i holds s = i + 1.5 and y = 10 s, so the first ascending row is 1.5 and 15 and the last is
// 8.5 and 85. Eight rows are the fewest the reader accepts.
std::string rows(const char* sep, bool comma_decimal, bool descending) {
    std::string out;
    for (int k = 0; k < 8; ++k) {
        const int i = descending ? 7 - k : k;
        std::string s = std::to_string(i + 1) + ".5", y = std::to_string(10 * (i + 1) + 5);
        // The text built above has exactly one point, so find succeeds. The y values are whole
        // numbers, and a decimal comma therefore shows in the first column alone.
        if (comma_decimal) s[s.find('.')] = ',';
        out += s + sep + y + "\n";
    }
    return out;
}

// The inputs differ in separators, headers, line ends and direction, yet must all give the same
// eight sorted points, so one loop can check them.
TEST(CurveReader, EveryLayoutGivesTheSamePoints) {
    std::string iddat = "8   Nombre de points\n";
    // i = 0 writes the pairs for s = 1.5 and s = 2.5 on one line; the step of 2 then gives four
    // lines for the eight points that the count announces.
    for (int i = 0; i < 8; i += 2)  // two points a line: the layout is free
        iddat += std::to_string(std::log10(i + 1.5)) + " " + std::to_string(10 * (i + 1) + 5) + " " +
                 std::to_string(std::log10(i + 2.5)) + " " + std::to_string(10 * (i + 2) + 5) + "\n";
    const Layout cases[] = {
        {"CSV with a header", "a.csv", "s,y\n" + rows(",", false, false), "columns"},
        {"blanks with comments", "a.txt", "# measured\n# s y\n" + rows("   ", false, false), "columns"},
        {"tabs, descending", "a.tsv", "freq\tresp\n" + rows("\t", false, true), "columns"},
        {"semicolons, decimal comma", "a.csv", "f;r\n" + rows(";", true, false), "columns (semicolons, decimal comma)"},
        {"semicolons, decimal points", "a.csv", rows(";", false, false), "columns (semicolons)"},
        {"tabs, decimal comma", "a.tsv", "f\tr\n" + rows("\t", true, false), "columns (tabs, decimal comma)"},
        {"tabs, decimal comma, descending", "a.tsv", rows("\t", true, true), "columns (tabs, decimal comma)"},
        {"blanks and a tab, decimal comma", "a.tsv", rows(" \t ", true, false), "columns (tabs, decimal comma)"},
        {"CSV padded by tabs", "a.csv", rows(",\t", false, false), "columns"},
        {"a header with semicolons over CSV", "a.csv", "s;y\n" + rows(",", false, false), "columns"},
        {"carriage returns", "a.csv",
         "s,y\r\n1.5,15\r\n2.5,25\r\n3.5,35\r\n4.5,45\r\n5.5,55\r\n6.5,65\r\n7.5,75\r\n8.5,85\r\n", "columns"},
        {"id.dat", "id.dat", iddat, "id.dat"},
        {"cpl.dat", "cpl.dat", "8 npts\n" + rows(" ", false, false), "cpl.dat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto curve = parse_curve(c.name, c.text);
        EXPECT_EQ(curve.layout, c.layout);
        ASSERT_EQ(curve.s.size(), 8u);
        for (std::size_t i = 0; i < 8; ++i) {
            // std::to_string keeps six decimals, so a log10 s in id.dat is off by up to 5e-7. At s
            // = 8.5 that becomes about 8.5 * 2.3026 * 5e-7 = 9.8e-6, just inside the tolerance; a
            // tighter one could fail on rounding alone.
            EXPECT_NEAR(curve.s[i], i + 1.5, 1e-5);
            EXPECT_DOUBLE_EQ(curve.y[i], 10.0 * (i + 1) + 5);
        }
    }
    // Sorting hides the original direction from the loop above, so the flag is checked apart.
    EXPECT_TRUE(parse_curve("a.tsv", "freq\tresp\n" + rows("\t", false, true)).descending);
}

TEST(CurveReader, SortsByAbscissaKeepingEqualOnesInFileOrder) {
    // The abscissa 2 occurs three times with y = 21, 22, 23; a sort that is not stable could swap
    // these. The abscissae fall and rise, so the input counts as reordered, not as descending.
    const auto c = parse_curve("a.txt", "3 30\n1 10\n2 21\n2 22\n2 23\n5 50\n4 40\n6 60\n");
    const double want_y[] = {10, 21, 22, 23, 30, 40, 50, 60};
    ASSERT_EQ(c.y.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(c.y[i], want_y[i]);
    EXPECT_TRUE(c.reordered);
}

TEST(CurveReader, ReadsAStandardDeviationColumn) {
    // The last deviation differs from the others, so the check on sig.back() shows that the column
    // is read row by row. The std::string is needed because two literals cannot be joined with +.
    const auto c = parse_curve(
        "a.csv", "s,y,sd\n" + std::string("1,1,0.1\n2,2,0.1\n3,3,0.1\n4,4,0.1\n5,5,0.1\n6,6,0.1\n7,7,0.1\n8,8,0.2\n"));
    EXPECT_TRUE(c.has_sigma);
    EXPECT_EQ(c.sig.back(), 0.2);
}

// The header names the columns (the plots' axes), split as its own
// separators say; a curve without a header names none.
TEST(CurveReader, KeepsTheHeadersNames) {
    // These rows use semicolons whatever the header uses, so a header split by the separators of
    // the points would fail the comma, tab and blank cases.
    const std::string points = "1;1\n2;2\n3;3\n4;4\n5;5\n6;6\n7;7\n8;8\n";
    const struct {
        const char* header;
        std::vector<std::string> names;
    } cases[] = {
        {"Frequenz;Nachgiebigkeit\n", {"Frequenz", "Nachgiebigkeit"}},
        {"f [Hz], H [m/N]\n", {"f [Hz]", "H [m/N]"}},
        {"\"s\"\t\"y\"\t\"sigma\"\n", {"s", "y", "sigma"}},
        {"freq   resp\n", {"freq", "resp"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_curve("a.csv", c.header + points).names, c.names) << c.header;
}

// Eight lines of the pattern, "@" replaced by 1 to 8.
std::string lines_of(const std::string& pattern) {
    std::string out;
    for (int i = 1; i <= 8; ++i) {
        std::string l = pattern;
        // The pattern must contain an "@": without one, find gives npos and replace throws
        // std::out_of_range. One "@" is replaced, so "@,5;2,25" becomes "1,5;2,25" in the first
        // line and the later columns stay constant.
        l.replace(l.find('@'), 1, std::to_string(i));
        out += l + "\n";
    }
    return out;
}

TEST(CurveReader, ReadsEachCommaAsTheLineWritesIt) {
    const struct {
        const char* line;
        // Two values mean no deviation column, three mean there is one; the size is compared with
        // has_sigma below.
        std::vector<double> first;  // the values of the first point
        const char* layout;
    } cases[] = {
        {"@,5\t2,25", {1.5, 2.25}, "columns (tabs, decimal comma)"},
        {"@,5e-3\t2\t0,1", {1.5e-3, 2, 0.1}, "columns (tabs, decimal comma)"},
        {"@\t2,5", {1, 2.5}, "columns (tabs, decimal comma)"},
        {"@,5;2,25;0,1", {1.5, 2.25, 0.1}, "columns (semicolons, decimal comma)"},
        {"@.5,2.25", {1.5, 2.25}, "columns"},
        {"@.5,\t2.25,\t0.1", {1.5, 2.25, 0.1}, "columns"},
        {"@,2 3", {1, 2, 3}, "columns"},  // blanks: the commas separate
        {"@.5\t2.25", {1.5, 2.25}, "columns"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto curve = parse_curve("a.txt", lines_of(c.line));
        EXPECT_EQ(curve.layout, c.layout);
        // This has to be an ASSERT: the later read of c.first[2] relies on has_sigma agreeing with
        // the number of expected values.
        ASSERT_EQ(curve.has_sigma, c.first.size() == 3);
        // The comparison is exact, so the parsed decimal must be the same double as the literal in
        // the table. The abscissae rise with "@", which keeps the line for 1 first after sorting.
        EXPECT_EQ(curve.s[0], c.first[0]);
        EXPECT_EQ(curve.y[0], c.first[1]);
        if (curve.has_sigma) {
            EXPECT_EQ(curve.sig[0], c.first[2]);
        }
    }
}

TEST(CurveReader, RefusesWhatItCannotReadNamingTheLine) {
    // Eight valid rows, enough for a curve by themselves. Cases without them either fail before
    // the points are counted or test the count, the end of the file or equal abscissae.
    const std::string good = rows(" ", false, false);
    const struct {
        const char* what;
        // A std::string because some cases hold a NUL byte, which would end a C string early; the
        // binary case gives its length for the same reason.
        std::string text;
        // A part of the expected message, matched anywhere in it, so a case can leave out the file
        // name or the closing advice.
        const char* message;
    } cases[] = {
        {"a word among the points", "s y\n1 1\n2 2\n3 x\n" + good, "a.txt, line 4: \"x\" is not a number"},
        {"two header lines", "s y\nunits\n" + good, "a.txt, line 2: \"units\" is not a number (only one header line"},
        {"a log-abscissa", "s y\n-1 1\n" + good, "a.txt, line 2: the abscissa -1 is not positive"},
        {"one value a line", "s y\n1\n" + good, "line 2: 1 value(s): a point is s, y and optionally"},
        {"four values a line", "1 2 3 4\n" + good, "line 1: 4 value(s)"},
        {"columns that change", "1 2 3\n" + good, "line 2: 2 values where line 1 has 3"},
        {"a zero standard deviation", "1 2 0\n2 3 1\n", "line 1: the standard deviation 0 is not positive"},
        {"a count beyond the points", "20   Nombre de points\n0 1\n1 2\n",
         "a.txt, line 3: the file ends after 2 of the 20 points"},
        {"a word among counted points", "8 npts\n1 2\n3 zz\n", "a.txt, line 3: \"zz\" is not a number"},
        {"too few points", "s y\n1 1\n2 2\n", "a.txt: 2 point(s): at least 8 are needed"},
        {"no points", "# nothing\n\n", "a.txt: the file holds no points"},
        {"binary", std::string("1 2\n\0\x01\n", 6), "a.txt, line 2: the line holds a NUL byte"},
        {"one abscissa", "1 1\n1 2\n1 3\n1 4\n1 5\n1 6\n1 7\n1 8\n", "every point has the same abscissa"},
        {"decimal commas between blanks", "0,5 1,25\n" + good,
         "a.txt, line 1: 4 value(s): a point is s, y and optionally its standard deviation (if the commas are "
         "decimal commas, separate the values by tabs or semicolons: 0,5<TAB>1,25 or 0,5;1,25)"},
        {"decimal commas, then commas between values", "s\ty\n1,5\t2\n2,5\t3\n3.5,4\n" + good,
         "a.txt, line 4: commas between the values, where line 2 has tabs between them and decimal commas: separate "
         "the values by tabs or semicolons and write decimal commas (0,5<TAB>1,25 or 0,5;1,25), or separate them by "
         "commas or blanks and write decimal points (0.5,1.25 or 0.5 1.25)"},
        {"commas and a tab in one line", "1.5,2\t3\n" + good,
         "a.txt, line 1: tabs between the values and a comma that may be a decimal comma or a separator: separate "
         "the values by tabs"},
        {"a thousands separator", "1.234,5\t2\n" + good, "line 1: tabs between the values and a comma that may"},
        {"a line without semicolons", "1;2\n2 3\n" + good,
         "a.txt, line 2: no semicolon between the values, where line 1 has semicolons: separate the values of every "
         "line by semicolons"},
        {"a long line", "1 2\n" + std::string(5000, '1') + "\n" + good,
         "a.txt, line 2: the line is longer than 4096 characters"},
        {"a long comment", "# " + std::string(4095, 'x') + "\n" + good,
         "a.txt, line 1: the line is longer than 4096 characters"},
        {"binary in a comment", "# a\n#" + std::string(1, '\0') + "\n" + good, "a.txt, line 2: the line holds a NUL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            parse_curve("a.txt", c.text);
            // Reached when nothing was thrown. The failure is not fatal, so the remaining cases
            // still run.
            ADD_FAILURE() << "accepted";
        } catch (const CurveError& e) {
            // An exception of another type is not caught here and fails the test, so the type is
            // checked as well as the text.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(CurveReader, ALineOfTheBoundIsRead) {
    // "#" and 4095 letters make exactly 4096 characters, the longest line allowed. The carriage
    // return must not count, or the line would have 4097 and be refused like the long comment in
    // the test above.
    const auto c =
        parse_curve("a.txt", "#" + std::string(polident::kMaxLineLength - 1, 'x') + "\r\n" + rows(" ", false, false));
    EXPECT_EQ(c.s.size(), 8u);
}

// Points s = i, y = i, from `from` to `to`, CRLF line ends.
std::string points(std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i <= to; ++i) out += std::to_string(i) + "\t" + std::to_string(i) + "\r\n";
    return out;
}

// A temporary folder for the files of a test, removed with it.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        // mkdtemp needs the six X at the end and overwrites them in place with the name it picks,
        // hence a modifiable string whose content becomes the path.
        std::string t = (std::filesystem::temp_directory_path() / "polident-curve-XXXXXX").string();
        if (!::mkdtemp(t.data())) throw std::runtime_error("mkdtemp failed");
        path = t;
    }
    ~TempDir() {
        // The overload with an error code is used because an exception leaving a destructor would
        // end the program.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string file(const std::string& name, const std::string& text) const {
        const auto p = (path / name).string();
        // Binary mode writes the bytes as given, so "\r\n" and NUL bytes reach the reader
        // unchanged.
        std::ofstream out(p, std::ios::binary);
        out << text;
        // Closing before the check flushes the buffer, so a write that fails late, on a full disk
        // for instance, is also seen.
        out.close();
        if (!out) throw std::runtime_error("cannot write " + p);
        return p;
    }
};

// Returns the exception's message, or "accepted" when the read succeeds. No expected message
// contains that word, so an unwanted success fails the comparison and shows in its output.
std::string refusal(const std::function<void()>& read) {
    try {
        read();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "accepted";
}

TEST(CurveFile, ReadsInPiecesAsInMemory) {
    // Beyond one piece of the reading, so that lines and line ends straddle pieces.
    const TempDir dir;
    // The 30000 rows make about 368 kB of text.
    const std::string text = "# a sweep\r\nf\tr\r\n" + points(1, 30000);
    const auto f = read_curve(dir.file("a.tsv", text));
    // The same name is passed as for the file, since a name can decide the layout.
    const auto m = parse_curve(dir.path / "a.tsv", text);
    ASSERT_EQ(f.s.size(), 30000u);
    EXPECT_EQ(f.s, m.s);
    EXPECT_EQ(f.y, m.y);
    EXPECT_EQ(f.s.back(), 30000);
}

TEST(CurveFile, RefusesWhatCannotBeACurveAtOnce) {
    const TempDir dir;
    const auto p = [&](const char* name) { return (dir.path / name).string(); };
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here: a
    // reader that opened it before checking its type could hang the test.
    ASSERT_EQ(::mkfifo(p("pipe.csv").c_str(), 0600), 0);
    // The link is followed to the device, while the message must name the link as the user gave
    // it.
    std::filesystem::create_symlink("/dev/zero", p("zero.csv"));
    std::filesystem::create_directory(p("folder.csv"));
    {
        const int fd = ::open(p("sparse.csv").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // The shift is done in off_t because 2 << 30 does not fit a 32-bit int.
        ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);  // 2 GiB of NUL bytes, no disk used
        ASSERT_EQ(::close(fd), 0);
    }
    // More points than the capacity, then a NUL byte: the reading stops at the point beyond.
    dir.file("many.tsv", "s\ty\n" + points(1, 300000) + std::string(1, '\0'));
    // Comments beyond the size bound.
    std::string comments;
    const std::string comment = "# " + std::string(4000, 'c') + "\n";
    while (comments.size() <= polident::kMaxCurveBytes) comments += comment;
    dir.file("comments.txt", comments + points(1, 8));

    const struct {
        std::string file;
        std::string message;
    } cases[] = {
        {p("pipe.csv"), p("pipe.csv") + ": is a FIFO (named pipe), not a regular file: give a file holding the curve"},
        {"/dev/zero", "/dev/zero: is a character device, not a regular file: give a file holding the curve"},
        {p("zero.csv"), p("zero.csv") + ": is a character device, not a regular file"},
        {p("folder.csv"), p("folder.csv") + ": is a folder, not a regular file"},
        {p("missing.csv"), p("missing.csv") + ": the file does not exist"},
        {p("sparse.csv"), p("sparse.csv") + ", line 1: the line holds a NUL byte"},
        {p("many.tsv"), p("many.tsv") + ", line 100002: more than 100000 points"},
        {p("comments.txt"), p("comments.txt") + ", line " +
                                std::to_string(polident::kMaxCurveBytes / comment.size() + 1) +
                                ": the file goes on beyond 32 MiB (33554432 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto message = refusal([&] { read_curve(c.file); });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

TEST(ModesFile, RefusesWhatCannotBeAModeListAtOnce) {
    const TempDir dir;
    const auto pipe = (dir.path / "modes.id").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The comment lines of 1003 bytes are added until the text passes 1 MiB. The announced entry
    // never follows, so the size has to be reported rather than the missing entry.
    std::string big = "1   entries\n";
    while (big.size() <= (1u << 20)) big += "# " + std::string(1000, 'c') + "\n";
    const auto large = dir.file("large.id", big);
    // An entry of multiplicity 1 or -1 needs rho and a alone: known_term in identify.cpp uses no b
    // or xi for it.
    const auto good = dir.file("good.id", "1   count\n-1   known mode\n0.5   rho\n2   a\n");

    EXPECT_EQ(refusal([&] { polident::read_modes(pipe); }),
              pipe + ": is a FIFO (named pipe), not a regular file: give a file holding the mode list");
    EXPECT_EQ(refusal([&] { polident::read_modes("/dev/zero"); }),
              "/dev/zero: is a character device, not a regular file: give a file holding the mode list");
    EXPECT_NE(refusal([&] { polident::read_modes(large); }).find("large.id: more than 1 MiB"), std::string::npos);
    // An ordinary small file must still be read, which shows that the refusals above come from the
    // type and the size.
    const auto modes = polident::read_modes(good);
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].mult, -1);
    EXPECT_EQ(modes[0].rho, 0.5);
    EXPECT_EQ(modes[0].a, 2);
}

}  // namespace
