// Reading a run's covariance file: every list-directed value, row after row;
// none for a missing or empty file; an error naming a file that cannot be read
// or that holds something else than numbers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../scratch.h"
#include "polreport.h"

namespace {

void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(ReadCovariance, EveryValueOfTheFile) {
    struct Case {
        const char* text;
        std::vector<double> values;
    };
    const Case cases[] = {
        {"", {}},
        {" \n\n", {}},
        {" 1.5 -2\n -2 4.\n", {1.5, -2, -2, 4}},
        {"1.5D+01,-2d0\n3E-1", {15, -2, 0.3}},                     // exponent letters, commas, no last line feed
        {"2*0.5 1\n1,,2\n", {0.5, 0.5, 1, 1, 2}},                  // a repeat count; a null value is no value
        {"1 2\n3 4\n5 6\n7 8\n9\n", {1, 2, 3, 4, 5, 6, 7, 8, 9}},  // more values than a 2 x 2 run has
    };
    pftest::ScratchDir dir;
    const std::string path = dir.path("covar.id2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write(path, c.text);
        EXPECT_EQ(polreport::read_covariance(path), c.values);
    }
}

TEST(ReadCovariance, MissingIsNoneAndUnreadableIsAnError) {
    pftest::ScratchDir dir;
    EXPECT_TRUE(polreport::read_covariance(dir.path("covar.idn")).empty());

    auto message = [](const std::string& path) {
        try {
            polreport::read_covariance(path);
        } catch (const polreport::ReportError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    std::filesystem::create_directory(dir.path("covar.id1"));
    EXPECT_EQ(message(dir.path("covar.id1")), dir.path("covar.id1") + ": cannot read the file: Is a directory");

    write(dir.path("covar.id2"), "1 2\n3 x4\n");
    EXPECT_EQ(message(dir.path("covar.id2")).rfind(dir.path("covar.id2") + ", record 2: \"x4\"", 0), 0u)
        << message(dir.path("covar.id2"));
}

}  // namespace
