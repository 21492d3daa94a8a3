// polfit2: one pair of complex poles plus a constant fitted to the curve of
// "cpl.dat" (polfit2.h). The life of one run: open the inputs; read the
// settings, the first approximation, the curve and the old modes; choose the
// fit window; prepare the weights, "header.id" and the start values; fit;
// write the result files.
#include <memory>

#include "curve_window.h"
#include "inputs.h"
#include "modes.h"
#include "polfit2.h"
#include "program.h"

namespace {

const pf::ProgramInfo kInfo{"polfit2",
                            "Fits one pair of complex poles plus a constant, TA/D + TB*exp(-u)/D + TC with\n"
                            "u = ln(s) - TRHO and D = 2*(cosh(u) + TXI), to the curve of cpl.dat.\n"
                            "Reads:  input.id2 (Nump, NITER, XMIN, XMAX, IFLAG), cpl.dat (npts, then s, y\n"
                            "        pairs), modes.id (modes subtracted first), fstappr.id2 (IFLAG = 1:\n"
                            "        TRHO, TXI) or resu.id2 (IFLAG = 2: TRHO, TXI, TA, TB).\n"
                            "Writes: header.id, fpar.id2, covar.id2, residu.id2, resu.id2, then the\n"
                            "        summary polfit2.json (values, standard errors, CHI2 per iteration,\n"
                            "        the verdict) and the verdict line on standard error; the trace of\n"
                            "        the fit on standard output.\n"
                            "Units:  cpl.dat holds the abscissa s itself; XMIN, XMAX, TRHO and every rho\n"
                            "        of modes.id are ln s, and so are the abscissae of the window listing,\n"
                            "        XMIN and XMAX in header.id and TRHO (rho) in resu.id2.\n"};

}  // namespace

int main(int argc, char** argv) {
    return pf::run_program(argc, argv, kInfo, polfit2::kStyle, [](pf::Output& out) {
        using namespace polfit2;
        auto run = std::make_unique<Run>();
        Run& r = *run;

        pf::RunInputs in = pf::open_inputs("input.id2", "cpl.dat");
        r.set = read_settings(in.settings, out);
        read_first_approximation(r);
        read_curve(in.data, r);
        pf::subtract_modes(in.modes, r.npts, r.X, r.Y, out);
        choose_window(r);
        pf::print_window(out, r.i1, r.i2, r.X, r.Y);
        in.close();

        prepare_window(r);
        start_values(r, out);
        fit(r, out);
        write_results(r);
        write_summary(r);
    });
}
