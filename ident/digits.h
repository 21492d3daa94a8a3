// Numbers as text: in the shortest digits that read back to the same
// double (input files of the classic programs, mode lists) or in a few
// significant digits (tables and messages).
#pragma once

#include <charconv>
#include <cstdio>
#include <string>

namespace ident {

inline std::string num(double v) {
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, p) : std::string("0");
}

inline std::string fmt(double v, int digits = 4) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    return buf;
}

}  // namespace ident
