// polstrip: the active modes of "modes.id" subtracted from the curve of
// "id.dat" (polstrip.h). The life of one run: open the curve, the mode list
// and the result file; read the curve; subtract the modes on the natural
// log-abscissa; write the updated curve.
#include "modes.h"
#include "polstrip.h"
#include "program.h"

namespace {

const pf::ProgramInfo kInfo{"polstrip",
                            "Reads  id.dat    the curve: N, then x(1) y(1) ... x(N) y(N), x = log10 s\n"
                            "                 (s the abscissa)\n"
                            "       modes.id  the mode list (its active modes are subtracted)\n"
                            "Writes id_upd.dat  the updated curve, in the layout of id.dat\n"
                            "Units:  x of id.dat and id_upd.dat is log10 s; every rho of modes.id is ln s."};

}  // namespace

int main(int argc, char** argv) {
    return pf::run_program(argc, argv, kInfo, polstrip::kStyle, [](pf::Output& out) {
        using namespace polstrip;
        pf::ListReader data = pf::ListReader::open("id.dat", pf::Opening::MustExist);
        pf::ListReader modes = pf::ListReader::open("modes.id", pf::Opening::MayExist);
        pf::Output updated = pf::Output::open("id_upd.dat", kStyle);

        Curve curve = read_curve(data);
        to_natural_log(curve);
        pf::subtract_modes(modes, curve.n, curve.x.data(), curve.y.data(), out);
        to_base10_log(curve);

        write_curve(updated, curve);
        updated.close();
    });
}
