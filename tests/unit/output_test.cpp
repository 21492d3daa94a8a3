// Output files: created empty, replaced when written, kept when not, and a
// failed write never passes for success.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "errors.h"
#include "output.h"

using namespace pf;

namespace {

class OutputFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               (std::string("output_test_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string path(const char* n) const { return (dir_ / n).string(); }
    static std::string content(const std::string& p) {
        std::ifstream in(p);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::filesystem::path dir_;
};

TEST_F(OutputFiles, CreatedReplacedOrKept) {
    {
        Output o = Output::open(path("new.txt"), kNineDigitStyle);
        EXPECT_TRUE(std::filesystem::exists(path("new.txt")));
        o.close();
    }
    EXPECT_EQ(content(path("new.txt")), "");

    std::ofstream(path("old.txt")) << "a long earlier content\nof two records\n";
    {
        Output o = Output::open(path("old.txt"), kNineDigitStyle);
        o.close();
    }
    EXPECT_EQ(content(path("old.txt")), "a long earlier content\nof two records\n");
    {
        Output o = Output::open(path("old.txt"), kNineDigitStyle);
        o.list({Item(3), Item("   Nombre de points")});
        o.format(Format("(10D13.5)"), {Value(1.0)});
        o.close();
    }
    EXPECT_EQ(content(path("old.txt")), " 3   Nombre de points\n  0.10000E+01\n");
    {
        Output o = Output::open(path("old.txt"), kNineDigitStyle);
        o.empty();
        o.close();
    }
    EXPECT_EQ(content(path("old.txt")), "");
}

TEST_F(OutputFiles, ShortestStyleWritesTheLetterD) {
    Output o = Output::open(path("s.txt"), kShortestStyle);
    o.list({Item("CHI2"), Item(1.5e7)});
    o.format(Format("(10D13.5)"), {Value(1.0)});
    o.close();
    EXPECT_EQ(content(path("s.txt")), " CHI2 1.5E+7\n  0.10000D+01\n");
}

TEST_F(OutputFiles, FailuresAreReported) {
    std::filesystem::create_directory(path("taken"));
    EXPECT_THROW(Output::open(path("taken"), kNineDigitStyle), OutputError);

    Output full = Output::open("/dev/full", kNineDigitStyle);
    full.record("x");
    EXPECT_THROW(full.close(), OutputError);
    EXPECT_TRUE(full.failed());
    EXPECT_NO_THROW(full.close());  // closing twice does nothing
}

TEST_F(OutputFiles, LargeOutputIsWrittenWhole) {
    std::string line(100, 'z');
    {
        Output o = Output::open(path("big.txt"), kNineDigitStyle);
        for (int i = 0; i < 5000; ++i) o.record(line);
        o.close();
    }
    EXPECT_EQ(std::filesystem::file_size(path("big.txt")), 5000u * 101u);
}

}  // namespace
