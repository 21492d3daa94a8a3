// polfitn0: IPP pairs of complex poles plus a constant fitted to the curve of
// "id.dat" with its own model and iteration (polfitn0.h). The life of one
// run: the input stage shared with polfitn, this program's fit, the result
// files and the summary.
#include <memory>

#include "polfitn0.h"
#include "program.h"

namespace {

// The flags settle the size of the fit. With IPP = 2 and IFPOLE = 0 and 2, the fitted parameters
// are four amplitudes, the position and damping of pair 2, and TC: seven columns, with codes 1 to
// 4, 6 and 8 before the constant. The factor exp(x-TRHO(k)) makes P tend to 1 far below the
// positions, so the curve starts from TC + TQ(1) there and falls to TC far above.
const pf::ProgramInfo kInfo{"polfitn0",
                            "Fits IPP pairs of complex poles plus a constant to the curve of id.dat:\n"
                            "TC + Q/P, Q = sum of TQ(j)*exp((j-1)x),\n"
                            "          P = prod 2exp(x-TRHO(k))(cosh(x-TRHO(k))+TXI(k)).\n"
                            "Reads:  input.idn (IPP; NITER; XMIN XMAX; per pair z1 z2 IFPOLE; IFLAG),\n"
                            "        IFPOLE(k) 0: pair k held, 1: its position fitted, 2: its position\n"
                            "        and damping fitted (the amplitudes and TC are always fitted);\n"
                            "        id.dat (npts, then log10 abscissa and ordinate pairs), modes.id\n"
                            "        (modes subtracted first), fstappr.idn (IFLAG = 1: TRHO; TXI) or\n"
                            "        resu.idn (IFLAG = 2: TRHO; TXI; TQ).\n"
                            "Writes: header.id, fpar.idn, covar.idn, residu.idn, resu.idn, then the\n"
                            "        summary polfitn0.json (values, standard errors, CHI2 per iteration,\n"
                            "        the verdict) and the verdict line on standard error; the trace of\n"
                            "        the fit on standard output.\n"
                            "Units:  id.dat, XMIN XMAX and the intervals z1 z2 are log10 s (s the\n"
                            "        abscissa); TRHO in fstappr.idn and resu.idn and every rho of\n"
                            "        modes.id are ln s, and so are the abscissae of the window listing and\n"
                            "        XMIN XMAX in header.id.\n"};

}  // namespace

int main(int argc, char** argv) {
    return pf::run_program(argc, argv, kInfo, pf::kNPairStyle, [](pf::Output& out) {
        using namespace polfitn0;
        // One record carries the run from input to results, and must live past the fit because its
        // arrays then hold the covariance and the final residuals.
        auto s = std::make_unique<State>();
        const pf::NPairSettings set = pf::read_npair_input(kStage, pf::npair_records(*s), out);
        // Needs the curve, window and code list already in the state; it replaces TC whatever
        // IFLAG is, and TQ(1) when IFLAG is at most 1.
        const pf::GnRun run = fit(*s, set, out);
        // The run record decides whether the covariance is reported.
        const pf::NPairResults res = results(*s, set, run);
        pf::write_results(res);
        pf::write_npair_summary(kStage, res);
    });
}
