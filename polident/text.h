// Text as polident writes and reads it: numbers in the shortest digits that
// read back to the same double (input files of the steps, modes.id) or in a
// few digits (tables), numbers read from whole tokens, and files' content.
#pragma once

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "digits.h"

namespace polident {

using ident::fmt;
using ident::num;

// A number (integer or real, as T) filling the whole token: std::from_chars
// form, so no leading '+', no blanks; a real may be "inf" or "nan".
template <class T>
bool parse_whole(std::string_view token, T& v) {
    const char* b = token.data();
    const char* e = b + token.size();
    auto [p, ec] = std::from_chars(b, e, v);
    return ec == std::errc() && p == e;
}

// A file's content; throws std::runtime_error naming it when unreadable.
inline std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot open the file");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace polident
