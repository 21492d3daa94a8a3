// polfit2e: two decaying exponentials fitted to the curve of "cpl.dat"
// (polfit2e.h). The life of one run: open the inputs; read the settings, the
// first approximation, the curve and the old exponentials; choose the fit
// window; prepare the weights, "header.id" and the start values; fit; write
// the result files.
#include <memory>

#include "curve_window.h"
#include "inputs.h"
#include "polfit2e.h"
#include "program.h"

namespace {

const pf::ProgramInfo kInfo{"polfit2e",
                            "Fits TA*exp(-TLAMBDA*x) + TB*exp(-TMU*x) to a curve, in the current directory.\n"
                            "Reads:  input.id2 (N, niter, xmin, xmax, iappr), cpl.dat (the curve),\n"
                            "        modes.id (earlier exponentials), fstappr.id2 (iappr = 1: TLAMBDA, TMU),\n"
                            "        resu.id2 (iappr = 2: TLAMBDA, TMU, TA, TB).\n"
                            "Writes: header.id, fpar.id2, covar.id2, residu.id2, resu.id2, then the\n"
                            "        summary polfit2e.json (values, standard errors, CHI2 per iteration,\n"
                            "        the verdict) and the verdict line on standard error; the trace on\n"
                            "        standard output.\n"
                            "Units:  x of cpl.dat, xmin and xmax are the abscissa itself (no logarithm);\n"
                            "        TLAMBDA and TMU are per unit of x. Every ordinate of cpl.dat is\n"
                            "        multiplied by 23.8 on reading: the amplitudes a of modes.id are\n"
                            "        subtracted from the scaled ordinates, and every ordinate, amplitude\n"
                            "        and residual printed or written is in these scaled units. The rho of\n"
                            "        modes.id is read and not used.\n"};

}  // namespace

int main(int argc, char** argv) {
    return pf::run_program(argc, argv, kInfo, polfit2e::kStyle, [](pf::Output& out) {
        using namespace polfit2e;
        auto run = std::make_unique<Run>();
        Curve& c = run->curve;

        pf::RunInputs in = pf::open_inputs("input.id2", "cpl.dat");
        read_settings(in.settings, run->set, out);
        read_first_approximation(run->set, run->fpar);
        read_curve(in.data, c);
        subtract_old_modes(in.modes, run->set, run->fpar, c, out);
        choose_window(run->set, c);
        pf::print_window(out, c.ni, c.nf, c.x.data(), c.y.data());
        in.close();

        prepare_window(run->set, c);
        start_values(run->set, c, run->fpar, out);
        fit(*run, out);
        write_result_files(*run);
        write_summary(*run);
    });
}
