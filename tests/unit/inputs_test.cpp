// The stop of a settings count above its limit: the record on standard
// output, and the message of the stop.
#include "inputs.h"

#include <gtest/gtest.h>

#include "errors.h"
#include "listread.h"
#include "output.h"
#include "scratch.h"

namespace {

TEST(CheckCount, AboveTheLimitPrintsItsRecordAndStops) {
    const auto in = pf::ListReader::fromText("input.id2", "100\n");
    pftest::TraceFile trace(pf::kShortestStyle);
    pf::check_count(trace.out(), in, pf::CountLimit{"N", "Nump", 99, ""}, 99);  // at the limit: nothing
    try {
        pf::check_count(trace.out(), in, pf::CountLimit{"N", "Nump", 99, " (why)"}, 100);
        ADD_FAILURE() << "no stop";
    } catch (const pf::RunStop& stop) {
        EXPECT_EQ(stop.message, "input.id2: Nump = 100 is above 99 (why)");
    }
    const auto lines = trace.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], " N SHOULD BE AT MOST  99 ; N= 100");
}

}  // namespace
