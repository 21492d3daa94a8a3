// Output files: created empty, replaced whole when written, kept when not or
// when the write fails, and a failed write never passes for success.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

TEST_F(OutputFiles, TextIsOneRecordALine) {
    const struct {
        const char* text;
        const char* file;
    } cases[] = {
        {"a\n\n b", "a\n\n b\n"},  // an empty line is an empty record
        {"a\nb\n", "a\nb\n"},      // a line feed at the end adds none
    };
    for (const auto& c : cases) {
        Output o = Output::open(path("t.txt"), kNineDigitStyle);
        o.text(c.text);
        o.close();
        EXPECT_EQ(content(path("t.txt")), c.file) << c.text;
    }
}

TEST_F(OutputFiles, ShortestStyleWritesTheLetterD) {
    Output o = Output::open(path("s.txt"), kShortestStyle);
    o.list({Item("CHI2"), Item(1.5e7)});
    o.format(Format("(10D13.5)"), {Value(1.0)});
    o.close();
    EXPECT_EQ(content(path("s.txt")), " CHI2 1.5E+7\n  0.10000D+01\n");
}

// Every entry of the test directory, by name.
std::vector<std::string> entries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A file size limit for the current process (a disk that fills up), lifted
// when it goes out of scope.
class SizeLimit {
public:
    explicit SizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit lim = saved_;
        lim.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~SizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

TEST_F(OutputFiles, NamesThatAreNoRegularFileAreRefused) {
    std::filesystem::create_directory(path("taken"));
    EXPECT_THROW(Output::open(path("taken"), kNineDigitStyle), OutputError);
    try {
        Output::open("/dev/full", kNineDigitStyle);
        ADD_FAILURE() << "a device was opened as a result file";
    } catch (const OutputError& e) {
        EXPECT_EQ(std::string(e.what()), "/dev/full: is not a regular file (a result file must be one, or be missing)");
    }
    std::filesystem::create_symlink("/dev/null", path("to_null"));
    EXPECT_THROW(Output::open(path("to_null"), kNineDigitStyle), OutputError);
    EXPECT_EQ(entries(dir_), (std::vector<std::string>{"taken", "to_null"}));
}

// A write that fails part way (the size limit) leaves the earlier file as it
// was and no temporary; the failure stops the writer at once.
TEST_F(OutputFiles, AFailedWriteLeavesTheEarlierFile) {
    const std::string earlier = "an earlier result\n";
    std::ofstream(path("r.txt")) << earlier;
    const std::string line(100, 'z');
    {
        SizeLimit limit(1000);
        Output o = Output::open(path("r.txt"), kNineDigitStyle);
        for (int i = 0; i < 50; ++i) o.record(line);  // 5050 bytes, still buffered
        EXPECT_THROW(o.close(), OutputError);
        EXPECT_NO_THROW(o.close());  // closing twice does nothing
    }
    EXPECT_EQ(content(path("r.txt")), earlier);
    {
        SizeLimit limit(1000);
        Output o = Output::open(path("r.txt"), kNineDigitStyle);
        // The buffer is flushed on the way: the failure is reported there.
        EXPECT_THROW(for (int i = 0; i < 1000; ++i) o.record(line), OutputError);
    }
    EXPECT_EQ(content(path("r.txt")), earlier);
    EXPECT_EQ(entries(dir_), (std::vector<std::string>{"r.txt"}));
}

// An open file that is not closed (a run that ends early) is discarded, never
// committed, whether by its destructor or by a move over it.
TEST_F(OutputFiles, UnclosedFilesAreDiscarded) {
    std::ofstream(path("a.txt")) << "old a\n";
    {
        Output a = Output::open(path("a.txt"), kNineDigitStyle);
        Output b = Output::open(path("b.txt"), kNineDigitStyle);  // created empty at the open
        a.record("new a");
        b.record("new b");
        b = Output::open(path("c.txt"), kNineDigitStyle);
        b.record("new c");
    }
    EXPECT_EQ(content(path("a.txt")), "old a\n");
    EXPECT_EQ(content(path("b.txt")), "");
    EXPECT_EQ(content(path("c.txt")), "");
    EXPECT_EQ(entries(dir_), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
}

// The replaced file keeps its permission bits; a new one gets 0666 less the umask.
TEST_F(OutputFiles, TheModeIsKept) {
    namespace fs = std::filesystem;
    std::ofstream(path("kept.txt")) << "old\n";
    fs::permissions(path("kept.txt"), fs::perms(0640));
    mode_t old_mask = ::umask(027);
    for (const char* n : {"kept.txt", "new.txt"}) {
        Output o = Output::open(path(n), kNineDigitStyle);
        o.record("x");
        o.close();
    }
    ::umask(old_mask);
    EXPECT_EQ(fs::status(path("kept.txt")).permissions(), fs::perms(0640));
    EXPECT_EQ(fs::status(path("new.txt")).permissions(), fs::perms(0640));
    EXPECT_EQ(content(path("kept.txt")), "x\n");
}

// A symbolic link is followed: the file it leads to is replaced (through a
// chain of links, or created when missing), and the link stays.
TEST_F(OutputFiles, LinksAreFollowed) {
    namespace fs = std::filesystem;
    fs::create_directory(path("elsewhere"));
    std::ofstream(path("elsewhere/target.txt")) << "old\n";
    fs::create_symlink("elsewhere/target.txt", path("step"));
    fs::create_symlink("step", path("result.txt"));
    fs::create_symlink(path("elsewhere/missing.txt"), path("dangling.txt"));
    for (const char* n : {"result.txt", "dangling.txt"}) {
        Output o = Output::open(path(n), kNineDigitStyle);
        o.record(n);
        o.close();
    }
    EXPECT_TRUE(fs::is_symlink(path("result.txt")));
    EXPECT_TRUE(fs::is_symlink(path("dangling.txt")));
    EXPECT_EQ(content(path("elsewhere/target.txt")), "result.txt\n");
    EXPECT_EQ(content(path("elsewhere/missing.txt")), "dangling.txt\n");
    EXPECT_EQ(entries(path("elsewhere")), (std::vector<std::string>{"missing.txt", "target.txt"}));

    fs::create_symlink("loop", path("loop"));
    EXPECT_THROW(Output::open(path("loop"), kNineDigitStyle), OutputError);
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
