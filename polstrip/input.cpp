// Input of polstrip: the curve of "id.dat" and its abscissae.
#include "constants.h"
#include "curve_window.h"
#include "polstrip.h"
#include "single.h"

namespace polstrip {

Curve read_curve(pf::ListReader& in) {
    static const pf::CurveCount kCount{0, kCapacity, pf::CountWording::Range, "the number of points N"};
    Curve c;
    c.n = pf::read_curve(in, kCount, c.x.data(), c.y.data());
    return c;
}

void to_natural_log(Curve& c) {
    for (int i = 0; i < c.n; ++i) c.x[i] = pf::to_single(double(c.x[i]) * pf::kC10);
}

void to_base10_log(Curve& c) {
    for (int i = 0; i < c.n; ++i) c.x[i] = pf::to_single(double(c.x[i]) / pf::kC10);
}

}  // namespace polstrip
