// polstrip: subtracts the active modes of "modes.id" from the curve of
// "id.dat" and writes the updated curve to "id_upd.dat" in the same layout.
// Single precision throughout.
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "constants.h"
#include "curve_window.h"
#include "listread.h"
#include "modes.h"
#include "output.h"
#include "program.h"
#include "single.h"

namespace {

constexpr int kMaxPoints = 1000;

const pf::ProgramInfo kInfo{
    "polstrip",
    "Reads  id.dat    the curve: N, then x(1) y(1) ... x(N) y(N), x = log10 s\n"
    "                 (s the abscissa)\n"
    "       modes.id  the mode list (its active modes are subtracted)\n"
    "Writes id_upd.dat  the updated curve, in the layout of id.dat\n"
    "Units:  x of id.dat and id_upd.dat is log10 s; every rho of modes.id is ln s."};

struct Curve {
    int n = 0;
    std::array<float, kMaxPoints> x{};  // log-abscissae (base 10, natural during the subtraction)
    std::array<float, kMaxPoints> y{};
};

Curve read_curve(pf::ListReader& in) {
    static const pf::CurveCount kCount{0, kMaxPoints, pf::CountWording::Range, "the number of points N"};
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

void write_curve(pf::Output& out, const Curve& c) {
    out.list({pf::Item(c.n), pf::Item("   Nombre de points")});
    for (int i = 0; i < c.n; ++i) out.list({pf::Item(c.x[i]), pf::Item(c.y[i])});
}

}  // namespace

int main(int argc, char** argv) {
    return pf::run_program(argc, argv, kInfo, pf::kNineDigitStyle, [](pf::Output& out) {
        pf::ListReader data = pf::ListReader::open("id.dat", pf::Opening::MustExist);
        pf::ListReader modes = pf::ListReader::open("modes.id", pf::Opening::MayExist);
        pf::Output updated = pf::Output::open("id_upd.dat", pf::kNineDigitStyle);

        Curve curve = read_curve(data);
        to_natural_log(curve);
        pf::subtract_modes(modes, curve.n, curve.x.data(), curve.y.data(), out);
        to_base10_log(curve);

        write_curve(updated, curve);
        updated.close();
    });
}
