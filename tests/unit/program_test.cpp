// The frame of a run: the arguments a program with one optional operand
// accepts, the messages of those it refuses, and the status of its body.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "errors.h"
#include "program.h"

namespace {

const pf::ProgramInfo kWithOperand{"prog", "Reads the summaries in DIR", "[DIR]"};
const pf::ProgramInfo kWithout{"prog", "Reads input.id"};

struct Outcome {
    int status;
    std::string out, err;
    bool ran = false;
    std::optional<std::string> operand;
};

Outcome run(const pf::ProgramInfo& info, std::vector<std::string> args) {
    args.insert(args.begin(), "prog");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    Outcome r{};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.status = pf::run_program(static_cast<int>(argv.size()), argv.data(), info, pf::kNineDigitStyle,
                               [&r](pf::Output& out, const std::optional<std::string>& operand) {
                                   r.ran = true;
                                   r.operand = operand;
                                   out.record("done");
                                   return 4;
                               });
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

TEST(RunProgram, OneOptionalOperand) {
    Outcome none = run(kWithOperand, {});
    EXPECT_TRUE(none.ran);
    EXPECT_EQ(none.operand, std::nullopt);
    EXPECT_EQ(none.status, 4);  // the body's own status
    EXPECT_EQ(none.out, "done\n");

    Outcome dir = run(kWithOperand, {"runs"});
    EXPECT_EQ(dir.operand, std::optional<std::string>("runs"));
    EXPECT_EQ(dir.err, "");

    Outcome help = run(kWithOperand, {"--help"});
    EXPECT_FALSE(help.ran);
    EXPECT_EQ(help.status, pf::kStatusOk);
    EXPECT_EQ(help.out.substr(0, help.out.find('\n', help.out.find('\n') + 1) + 1),
              "usage: prog [DIR]\nReads the summaries in DIR\n");
}

TEST(RunProgram, RefusedArguments) {
    struct Case {
        const pf::ProgramInfo* info;
        std::vector<std::string> args;
        const char* err;
    };
    const Case cases[] = {
        {&kWithOperand, {"-x"}, "prog: unexpected argument \"-x\" (usage: prog [DIR]; see --help)\n"},
        {&kWithOperand, {"a", "b"}, "prog: unexpected argument \"b\" (usage: prog [DIR]; see --help)\n"},
        {&kWithOperand, {"--help", "a"}, "prog: unexpected argument \"a\" (usage: prog [DIR]; see --help)\n"},
        {&kWithout, {"a"}, "prog: unexpected argument \"a\"; the program takes none (see --help)\n"},
        {&kWithout, {"--help", "a"}, "prog: unexpected argument \"--help\"; the program takes none (see --help)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        Outcome r = run(*c.info, c.args);
        EXPECT_FALSE(r.ran);
        EXPECT_EQ(r.status, pf::kStatusInput);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
