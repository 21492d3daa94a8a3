// The powers exp(m*x) of the abscissae of a curve, each computed once: the
// models take them at every evaluation, while the abscissae never change in
// a fit. m*x is formed as the models write it, m converted to a double and
// multiplied by x, so each value is the one the model would compute itself.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace pf {

template <int Points, int Powers>
class ExpPowers {
public:
    // exp(m*x) for m = 0..count-1 (count <= Powers) at point index n
    // (0-based) whose abscissa is x. A point's row is filled when first
    // asked for, extended when more powers are asked for, and filled again
    // when its abscissa has changed.
    const double* row(int n, double x, int count) const {
        Row& r = rows_[n];
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
        if (bits != r.x_bits) {
            r.x_bits = bits;
            r.filled = 0;
        }
        for (int m = r.filled; m < count; ++m) r.e[m] = std::exp(static_cast<double>(m) * x);
        if (count > r.filled) r.filled = count;
        return r.e;
    }

private:
    struct Row {
        std::uint64_t x_bits = 0;
        int filled = 0;
        double e[Powers] = {};
    };
    mutable Row rows_[Points];
};

}  // namespace pf
