// Numbers as polident writes them: the shortest digits that read back to the
// same double (input files of the steps, modes.id), or a few digits (tables).
#pragma once

#include <charconv>
#include <cstdio>
#include <string>

namespace polident {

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

}  // namespace polident
