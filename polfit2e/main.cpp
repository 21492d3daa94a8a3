// polfit2e: fits TA*exp(-TLAMBDA*x) + TB*exp(-TMU*x) to the curve of
// "cpl.dat" and writes the fitted parameters, their covariance and the
// residuals. Every stage is traced on standard output.
#include "inputs.h"
#include "polfit2e.h"
#include "program.h"

namespace {

const pf::ProgramInfo kInfo{
    "polfit2e",
    "Fits TA*exp(-TLAMBDA*x) + TB*exp(-TMU*x) to a curve, in the current directory.\n"
    "Reads:  input.id2 (N, niter, xmin, xmax, iappr), cpl.dat (the curve),\n"
    "        modes.id (earlier exponentials), fstappr.id2 (iappr = 1: TLAMBDA, TMU),\n"
    "        resu.id2 (iappr = 2: TLAMBDA, TMU, TA, TB).\n"
    "Writes: header.id, fpar.id2, covar.id2, residu.id2, resu.id2; the trace on\n"
    "        standard output.\n"
    "Units:  x of cpl.dat, xmin and xmax are the abscissa itself (no logarithm);\n"
    "        TLAMBDA and TMU are per unit of x. Every ordinate of cpl.dat is\n"
    "        multiplied by 23.8 on reading: the amplitudes a of modes.id are\n"
    "        subtracted from the scaled ordinates, and every ordinate, amplitude\n"
    "        and residual printed or written is in these scaled units. The rho of\n"
    "        modes.id is read and not used.\n"};

}  // namespace

int main(int argc, char** argv) {
    return pf::run_program(argc, argv, kInfo, pf::kShortestStyle, [](pf::Output& out) {
        using namespace polfit2e;
        Run run;
        pf::RunInputs in = pf::open_inputs("input.id2", "cpl.dat");
        read_settings(in.settings, run.set, out);
        read_first_approximation_file(run.set, run.fpar);
        read_curve(in.data, run.curve);
        subtract_old_modes(in.modes, run.set, run.fpar, run.curve, out);
        choose_window(run.set, run.curve);
        echo_window(run.curve, out);
        in.close();
        set_weights(run.curve);
        write_header(run.set, run.curve);
        first_approximation(run.set, run.curve, run.fpar);
        print_initial_parameters(run.fpar, out);
        fit(run, out);
        write_result_files(run);
    });
}
