// polstrip: subtracts the active modes of "modes.id" from the curve of
// "id.dat" and writes the updated curve to "id_upd.dat" in the same layout.
// Single precision throughout.
#pragma once

#include <array>

#include "listread.h"
#include "output.h"

namespace polstrip {

inline constexpr pf::Style kStyle = pf::kNineDigitStyle;
inline constexpr int kCapacity = 1000;  // points of the curve

struct Curve {
    int n = 0;
    std::array<float, kCapacity> x{};  // log-abscissae (base 10, natural during the subtraction)
    std::array<float, kCapacity> y{};
};

// Input (input.cpp): N, then the N pairs; the abscissae to natural
// logarithms and back, each product or quotient rounded to single precision.
Curve read_curve(pf::ListReader& in);
void to_natural_log(Curve& c);
void to_base10_log(Curve& c);

// Result (results.cpp): N with "   Nombre de points", then a record a point.
void write_curve(pf::Output& out, const Curve& c);

}  // namespace polstrip
