// Mode terms and the mode list: the term values at the mode's position, the
// skipping of inactive entries, and the stops.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "errors.h"
#include "listread.h"
#include "modes.h"
#include "output.h"

using namespace pf;

namespace {

// Runs the mode subtraction over a mode list text; messages go to a file
// whose content is returned in `printed`.
void subtract(const std::string& list, int n, const double* t, double* y, std::string* printed = nullptr) {
    std::filesystem::path p =
        std::filesystem::temp_directory_path() /
        (std::string("modes_test_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt");
    std::filesystem::remove(p);
    ListReader r = ListReader::fromText("modes.id", list);
    {
        Output out = Output::open(p.string(), kNineDigitStyle);
        try {
            subtract_modes(r, n, t, y, out);
        } catch (...) {
            out.close();
            if (printed) {
                std::ifstream in(p);
                std::stringstream ss;
                ss << in.rdbuf();
                *printed = ss.str();
            }
            throw;
        }
        out.close();
    }
    std::filesystem::remove(p);
}

TEST(ModeTerms, ValuesAtThePosition) {
    EXPECT_EQ(subtract_term1(3.0, 0.7, ModeTerm{1, 0.7, 0, 1.0, 0}), 2.5);
    // xi = 1: D = 4 at u = 0, so a/4 + b/4; xi = 0: a/2 + b/2.
    EXPECT_EQ(subtract_term2(10.0, 0.3, ModeTerm{2, 0.3, 1.0, 2.0, 6.0}), 8.0);
    EXPECT_EQ(subtract_term2(10.0, 0.3, ModeTerm{2, 0.3, 0.0, 2.0, 6.0}), 6.0);
    // Away from the position: y - a/(s + 1) with s = exp(u).
    double s = std::exp(1.25);
    EXPECT_DOUBLE_EQ(subtract_term1(1.0, 1.5, ModeTerm{1, 0.25, 0, 2.0, 0}), 1.0 - 2.0 / (s + 1));
    EXPECT_DOUBLE_EQ(subtract_term2(0.0, 1.5, ModeTerm{2, 0.25, 0.3, 2.0, 5.0}),
                     -(2.0 * s + 5.0) / (s * s + 2 * 0.3 * s + 1));
}

TEST(ModeTerms, SinglePrecisionRoundsEachIntermediate) {
    // 2 - 1/11 and 3 - 1/(sqrt(10) + 1), each rounded to single precision.
    float L10 = static_cast<float>(std::log(10.0));
    float t1 = static_cast<float>(1.0 * double(L10));
    float t2 = static_cast<float>(0.5 * double(L10));
    EXPECT_EQ(subtract_term1(2.0f, t1, 0.0f, 1.0f), 1.90909088f);
    EXPECT_EQ(subtract_term1(3.0f, t2, 0.0f, 1.0f), 2.75974703f);
    EXPECT_EQ(subtract_term1(1.0f, 0.0f, 0.0f, 1.0f), 0.5f);
    EXPECT_EQ(subtract_term2(1.0f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f), 0.5f);
}

TEST(ModeList, EmptyListChangesNothing) {
    double t[2] = {0.0, 1.0}, y[2] = {1.0, 2.0};
    subtract("0\n9 this is never read\n", 2, t, y);
    EXPECT_EQ(y[0], 1.0);
    EXPECT_EQ(y[1], 2.0);
}

TEST(ModeList, InactiveEntryIsSkippedWhole) {
    double t[2] = {0.25, 2.0}, y[2] = {1.0, 1.0};
    subtract("2\n-2\n0.1\n0.2\n0.3\n0.4\n1\n0.25     rho\n1.0 a\n", 2, t, y);
    EXPECT_EQ(y[0], 0.5);
    EXPECT_EQ(y[1], subtract_term1(1.0, 2.0, ModeTerm{1, 0.25, 0, 1.0, 0}));
}

TEST(ModeList, EntriesApplyInFileOrder) {
    double t[1] = {0.0}, y[1] = {5.0};
    subtract("2\n2\n0\n1\n2\n6\n1\n0\n1\n", 1, t, y);
    EXPECT_EQ(y[0], (5.0 - 2.0) - 0.5);
}

TEST(ModeList, BadMultiplicityStopsWithItsMessage) {
    const char* lists[] = {"1\n0\n", "2\n1\n0\n1\n3\n", "1\n-3\n", "1\n-2147483648\n"};
    // The text begins with a blank of its own after the record's leading blank.
    const char* want[] = {
        "  ERROR; POLE MULTIPLICITY .NE. 1 OR 2 :  0\n", "  ERROR; POLE MULTIPLICITY .NE. 1 OR 2 :  3\n",
        "  ERROR; POLE MULTIPLICITY .NE. 1 OR 2 :  -3\n", "  ERROR; POLE MULTIPLICITY .NE. 1 OR 2 :  -2147483648\n"};
    // The line for standard error names the file, the entry and the value.
    const char* why[] = {"modes.id, entry 1: multiplicity 0 is not 1 or 2",
                         "modes.id, entry 2: multiplicity 3 is not 1 or 2",
                         "modes.id, entry 1: multiplicity -3 is not 1 or 2",
                         "modes.id, entry 1: multiplicity -2147483648 is not 1 or 2"};
    for (int k = 0; k < 4; ++k) {
        double t[1] = {0.0}, y[1] = {1.0};
        std::string printed;
        try {
            subtract(lists[k], 1, t, y, &printed);
            ADD_FAILURE() << "no stop for " << lists[k];
        } catch (const RunStop& stop) {
            EXPECT_EQ(stop.message, why[k]);
        }
        EXPECT_EQ(printed, want[k]);
    }
}

TEST(ModeList, ShortListIsAReadFailure) {
    double t[1] = {0.0}, y[1] = {1.0};
    EXPECT_THROW(subtract("2\n1\n0\n1\n", 1, t, y), InputError);
    EXPECT_THROW(subtract("", 1, t, y), InputError);
    EXPECT_THROW(subtract("1\n2\n0\nxi\n", 1, t, y), InputError);
}

}  // namespace
