// What polreport prints of a name or a text read from a file: printable
// characters as they are (UTF-8 included), every other byte as \xHH; and the
// names a summary may give its covariance file.
#include "polreport.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(Printable, EscapesWhatCouldDriveTheTerminalAndKeepsTheRest) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"TRHO(1) covar.idn ~", "TRHO(1) covar.idn ~"},
        {"", ""},
        {"\x1b[31mred\x1b[0m", "\\x1B[31mred\\x1B[0m"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"tab\tcr\rlf\ndel\x7f", "tab\\x09cr\\x0Dlf\\x0Adel\\x7F"},
        {"\xce\x94t \xc3\xa9\xe2\x82\xac \xf0\x9f\x98\x80", "\xce\x94t \xc3\xa9\xe2\x82\xac \xf0\x9f\x98\x80"},
        // C1 control CSI, right-to-left override, line separator: valid UTF-8, escaped whole.
        {"\xc2\x9b"
         "2J",
         "\\xC2\\x9B2J"},
        {"a\xe2\x80\xae"
         "b",
         "a\\xE2\\x80\\xAEb"},
        {"\xe2\x80\xa8", "\\xE2\\x80\\xA8"},
        // Not UTF-8: a stray continuation byte, an overlong form, a surrogate, a cut sequence.
        {"\x80x", "\\x80x"},
        {"\xc0\xaf", "\\xC0\\xAF"},
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},
        {"\xe2\x82", "\\xE2\\x82"},
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(polreport::printable(c.in), c.out) << c.in;
}

TEST(PlainFileName, OnlyANameOfTheFolderItself) {
    for (const char* ok : {"covar.idn", "covar.id2", "..covar", "c\xc3\xa9.idn"}) {
        EXPECT_TRUE(polreport::plain_file_name(ok)) << ok;
    }
    for (const std::string& bad :
         {std::string(), std::string("."), std::string(".."), std::string("../covar.idn"), std::string("/etc/passwd"),
          std::string("sub/covar.idn"), std::string("covar.idn/"), std::string("covar\x1b.idn"), std::string("covar\n"),
          std::string("c\0v", 3), std::string("c\x80v")}) {
        EXPECT_FALSE(polreport::plain_file_name(bad)) << bad;
    }
}

}  // namespace
