// List-directed reading: separators, records, repeat counts, null values,
// the slash, and the failures that stop a run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "errors.h"
#include "listread.h"

using namespace pf;

namespace {

TEST(ListRead, StatementTakesWhatItNeedsAndDropsTheRestOfTheRecord) {
    ListReader r = ListReader::fromText("t", "1 2 3 4 5\n6\n");
    int a = 0, b = 0, c = 0, d = 0;
    // A call takes its values from the front of a fresh record. What is left on that record cannot
    // be reached by the next call.
    r.values(a, b, c);
    r.values(d);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(d, 6);  // 4 and 5 were lost with their record
}

TEST(ListRead, ValuesSpreadOverRecordsAndSeparators) {
    // A comma with the blanks or tab around it is one separator, and the line end after "1.5,"
    // adds no null value, so 4 lands in v[3]. The empty third record is skipped.
    ListReader r = ListReader::fromText("t", "1.5,\n  2\t,3 ,4\n\n 5   comment\n");
    double v[5] = {};
    r.values(v[0], v[1], v[2], v[3], v[4]);
    EXPECT_EQ(v[0], 1.5);
    EXPECT_EQ(v[3], 4.0);
    EXPECT_EQ(v[4], 5.0);
    // Four records were used, counting the empty one. The word after the 5 is not examined,
    // because the statement was already satisfied.
    EXPECT_EQ(r.next_record(), 5u);
}

TEST(ListRead, RealForms) {
    // The exponent letter may be D or E in either case, and a sign, a bare trailing point or a
    // missing point are accepted. These texts have no line feed, so the last record need not end
    // in one.
    const char* forms[] = {"1.5D+02", "1.5e2", "150", "1.5d2", "+150.", "15E1", "1500e-1"};
    for (const char* f : forms) {
        ListReader r = ListReader::fromText("t", f);
        double x = 0;
        r.values(x);
        EXPECT_EQ(x, 150.0) << f;
    }
    ListReader r = ListReader::fromText("t", "-.5 -2.E-3 0.1");
    double a = 0, b = 0;
    float c = 0;
    r.values(a, b, c);
    EXPECT_EQ(a, -0.5);
    EXPECT_EQ(b, -2e-3);
    EXPECT_EQ(c, 0.1f);  // rounded once, straight to single precision
}

TEST(ListRead, TinyValuesReadAsTheNearestOne) {
    ListReader r = ListReader::fromText("t", "1e-400 -1e-400 4.9e-324 1e-46 1e-40\n");
    // The start values differ from the expected ones, so a zero must have been stored by the read.
    // Underflow gives zero with its sign kept, unlike overflow, which is an error.
    double a = 1, b = 1, c = 0;
    float d = 1, e = 0;
    r.values(a, b, c, d, e);
    EXPECT_EQ(a, 0.0);
    EXPECT_TRUE(std::signbit(b));
    EXPECT_EQ(c, 4.9e-324);  // the smallest subnormal
    // 1e-46 is below half the smallest single-precision subnormal, about 1.4e-45, and rounds to
    // zero; 1e-40 is still representable as a subnormal.
    EXPECT_EQ(d, 0.0f);
    EXPECT_EQ(e, 1e-40f);
}

TEST(ListRead, RepeatNullAndSlash) {
    ListReader r = ListReader::fromText("t", "3*0.5\n1,,3\n2*,9\n7 /  8\n10\n,4\n");
    double a = 0, b = 0, c = 0;
    // The repeat count supplies all three values from one item.
    r.values(a, b, c);
    EXPECT_EQ(a, 0.5);
    EXPECT_EQ(c, 0.5);
    // Start values of -1 make an unchanged variable visible after a null value.
    double x = -1, y = -1, z = -1;
    r.values(x, y, z);
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(y, -1.0);  // empty between commas: unchanged
    EXPECT_EQ(z, 3.0);
    int i = -1, j = -1, k = -1;
    r.values(i, j, k);
    EXPECT_EQ(i, -1);  // r* alone: null values
    EXPECT_EQ(j, -1);
    EXPECT_EQ(k, 9);
    int p = 0, q = 0, s = 0;
    // The slash stops the read after 7, so q and s keep their values and the 8 behind it is not
    // taken.
    r.values(p, q, s);
    EXPECT_EQ(p, 7);
    EXPECT_EQ(q, 0);  // the slash ends the statement
    r.values(s);
    EXPECT_EQ(s, 10);  // and the next one starts on the following record
    int u = 5, w = 0;
    r.values(u, w);
    EXPECT_EQ(u, 5);  // a leading comma is a null value
    EXPECT_EQ(w, 4);
}

TEST(ListRead, Failures) {
    // The integer flag picks the type of the variable read, since "1.5" is wrong for an int but
    // fine for a double. Names such as nan and inf are refused, although the C library's strtod
    // accepts them, and a byte that is not plain text appears in the message as an escape.
    struct {
        const char* text;
        bool integer;
        const char* message_part;
    } cases[] = {
        {"1.5\n", true, "\"1.5\" is not an integer"},
        {"abc\n", false, "\"abc\" is not a real number"},
        {"nan\n", false, "is not a real number"},
        {"inf\n", false, "is not a real number"},
        {"1.5e\n", false, "is not a real number"},
        {"1e999\n", false, "out of range"},
        {"99999999999\n", true, "out of range"},
        {"\n\n", true, "end of file"},
        {"", false, "the file is empty"},
        {"0*3\n", true, "repeat count"},
        {"1\xff\n", true, "\\xff"},
    };
    for (const auto& c : cases) {
        ListReader r = ListReader::fromText("cpl.dat", c.text);
        int i = 0;
        double x = 0;
        try {
            if (c.integer) {
                r.values(i);
            } else {
                r.values(x);
            }
            // Reached when the read succeeds. ADD_FAILURE records the failure without throwing, so
            // the remaining cases still run.
            ADD_FAILURE() << "no failure for " << c.text;
        } catch (const InputError& e) {
            std::string m = e.what();
            EXPECT_NE(m.find("cpl.dat"), std::string::npos) << m;
            EXPECT_NE(m.find(c.message_part), std::string::npos) << m;
        }
    }
}

TEST(ListRead, MessageNamesTheRecord) {
    ListReader r = ListReader::fromText("input.id2", "5\n10\nx\n");
    int a = 0, b = 0;
    double c = 0;
    r.values(a);
    r.values(b);
    try {
        r.values(c);
        ADD_FAILURE();
    } catch (const InputError& e) {
        EXPECT_NE(std::string(e.what()).find("input.id2, record 3"), std::string::npos) << e.what();
    }
}

// The message of the read that fails after `before` one-value reads of `text`.
std::string failure_after(const std::string& text, int before, bool integer = false) {
    ListReader r = ListReader::fromText("modes.id", text);
    double x = 0;
    int i = 0;
    for (int k = 0; k < before; ++k) r.values(x);
    try {
        if (integer) {
            r.values(i);
        } else {
            r.values(x);
        }
    } catch (const InputError& e) {
        return e.what();
    }
    return "";
}

TEST(ListRead, EndOfFileCountsALastRecordWithoutLineFeed) {
    EXPECT_EQ(failure_after("1", 1), "modes.id: end of file after record 1 (1 more value(s) expected)");
    // A final line feed ends record 1 and does not open a record 2, so the count matches the text
    // without it. Two further line feeds do make two empty records, as in the last case.
    EXPECT_EQ(failure_after("1\n", 1), "modes.id: end of file after record 1 (1 more value(s) expected)");
    EXPECT_EQ(failure_after("1\n2 ", 2), "modes.id: end of file after record 2 (1 more value(s) expected)");
    EXPECT_EQ(failure_after("1\n\n\n", 1), "modes.id: end of file after record 3 (1 more value(s) expected)");
}

TEST(ListRead, FailureHintsAtNumbersDroppedFromAnEarlierRecord) {
    const std::string hint = "; hint: each read starts on a new record, so the ";
    // A compact pair entry: the first of its values is taken, four are dropped.
    EXPECT_EQ(failure_after("1\n2 0.25 0.3 1.2 -0.4\n", 2),
              "modes.id: end of file after record 2 (1 more value(s) expected)" + hint +
                  "4 values after the first on record 2 were ignored");
    // A statement of two values that leaves one: the first such record is named.
    ListReader r = ListReader::fromText("id.dat", "1 2 3\n4\n5 6\nx\n");
    int a = 0, b = 0, c = 0, d = 0;
    // This read leaves the 3 on record 1, and the read of d leaves the 6 on record 3. The failure
    // is on record 4, yet the hint points to record 1, where reading first went out of step.
    r.values(a, b);
    r.values(c);
    r.values(d);
    try {
        r.values(a);
        ADD_FAILURE();
    } catch (const InputError& e) {
        EXPECT_EQ(std::string(e.what()), "id.dat, record 4: \"x\" is not an integer" + hint +
                                             "value after the first 2 on record 1 was ignored");
    }
    // Labels and comments after the values, and a slash, are no cause: no hint.
    struct {
        const char* text;
        int before;
    } plain[] = {{"1    entries\n0.25 rho 2.0\n", 2}, {"1 / 2 3\n", 1}, {"1\n2\n", 2}};
    for (const auto& c : plain) {
        std::string m = failure_after(c.text, c.before);
        EXPECT_NE(m.find("end of file"), std::string::npos) << c.text;
        EXPECT_EQ(m.find("hint"), std::string::npos) << m;
    }
    // Out of range is no misreading of the layout: no hint either.
    EXPECT_EQ(failure_after("1 2\n1e999\n", 1).find("hint"), std::string::npos);
}

class ListReadFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so two tests of this fixture do not share a
        // directory even when they run at the same time.
        dir_ = std::filesystem::temp_directory_path() /
               ("listread_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    // Removes the directory with whatever a test left in it, including files that ListReader
    // created.
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string path(const char* n) const { return (dir_ / n).string(); }
    std::filesystem::path dir_;
};

TEST_F(ListReadFiles, OpeningKinds) {
    // A file that must exist fails at opening, and the attempt must not leave an empty file
    // behind.
    EXPECT_THROW(ListReader::open(path("cpl.dat"), Opening::MustExist), InputError);
    EXPECT_FALSE(std::filesystem::exists(path("cpl.dat")));

    // Opening succeeds on a missing file and creates it; the error comes with the first read, and
    // its message says that the file was missing, not merely empty.
    ListReader m = ListReader::open(path("modes.id"), Opening::MayExist);
    EXPECT_TRUE(std::filesystem::exists(path("modes.id")));  // created empty
    EXPECT_EQ(std::filesystem::file_size(path("modes.id")), 0u);
    int k = 0;
    try {
        m.values(k);
        ADD_FAILURE() << "no failure on a created file";
    } catch (const InputError& e) {
        EXPECT_NE(std::string(e.what()).find("modes.id: the file does not exist (it was created empty)"),
                  std::string::npos)
            << e.what();
    }

    // A directory of that name exists but cannot be read as a file, so existence alone is not
    // enough.
    std::filesystem::create_directory(path("id.dat"));
    EXPECT_THROW(ListReader::open(path("id.dat"), Opening::MustExist), InputError);

    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the next line opens the file.
    std::ofstream(path("input.id2")) << "5\n";
    // An existing file keeps its content under MayExist: the 5 is still there to be read.
    ListReader in = ListReader::open(path("input.id2"), Opening::MayExist);
    in.values(k);
    EXPECT_EQ(k, 5);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(UNDER_ADDRESS_SANITIZER)
#define UNDER_ADDRESS_SANITIZER
#endif

// A file larger than the memory the program may take (a sparse file of 4 TiB)
// is an input error that names it, not an allocation failure of the program.
TEST_F(ListReadFiles, AFileTooLargeForMemoryIsAnInputError) {
#ifdef UNDER_ADDRESS_SANITIZER
    GTEST_SKIP() << "AddressSanitizer stops the process on an allocation it cannot make instead of failing it";
#endif
    // 2 to the power 42 is 4398046511104, the byte count expected in the message.
    const std::uintmax_t size = std::uintmax_t{1} << 42;
    std::error_code ec;
    { std::ofstream(path("id.dat")) << "3\n"; }
    // Growing the file leaves a hole that takes almost no disk space. The overload with an error
    // code does not throw, so a file system that cannot do this leads to a skip and not to a
    // failure.
    std::filesystem::resize_file(path("id.dat"), size, ec);
    if (ec) GTEST_SKIP() << "no sparse file of 4 TiB here: " << ec.message();
    try {
        ListReader::open(path("id.dat"), Opening::MustExist);
        ADD_FAILURE() << "a file of 4 TiB was read";
    } catch (const InputError& e) {
        // The whole message is compared, so both the path and the size must be there for the user
        // to find the file.
        EXPECT_EQ(std::string(e.what()),
                  path("id.dat") + ": the file is too large to be held in memory (4398046511104 bytes)");
    }
}

}  // namespace
