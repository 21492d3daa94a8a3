// The stop of a settings count above its limit: the record on standard
// output, and the message of the stop.
#include "inputs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "errors.h"
#include "listread.h"
#include "output.h"

namespace {

TEST(CheckCount, AboveTheLimitPrintsItsRecordAndStops) {
    const std::string path = (std::filesystem::temp_directory_path() / "inputs_test_trace").string();
    const auto in = pf::ListReader::fromText("input.id2", "100\n");
    {
        pf::Output out = pf::Output::open(path, pf::kShortestStyle);
        pf::check_count(out, in, pf::CountLimit{"N", "Nump", 99, ""}, 99);  // at the limit: nothing
        try {
            pf::check_count(out, in, pf::CountLimit{"N", "Nump", 99, " (why)"}, 100);
            ADD_FAILURE() << "no stop";
        } catch (const pf::RunStop& stop) {
            EXPECT_EQ(stop.message, "input.id2: Nump = 100 is above 99 (why)");
        }
        out.close();
    }
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    EXPECT_EQ(s.str(), " N SHOULD BE AT MOST  99 ; N= 100\n");
    std::filesystem::remove(path);
}

}  // namespace
