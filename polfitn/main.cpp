// polfitn: IPP pairs of complex poles plus a constant fitted to the curve of
// "id.dat" (polfitn.h). The life of one run: the input stage shared with
// polfitn0, this program's fit, the result files and the summary.
#include <memory>

#include "polfitn.h"
#include "program.h"

namespace {

// A pole at s = 100 is therefore bounded by z1 and z2 around 2, but its TRHO is about 4.605. D
// carries exp(x) where the denominator of polfitn0 carries exp(x-TRHO(k)), so the same curve needs
// amplitudes larger by the product of exp(TRHO(k)): one pair at TRHO = 2 has TQ about 7.39 times
// that of polfitn0. Amplitudes cannot be carried from one program to the other unchanged.
const pf::ProgramInfo kInfo{"polfitn",
                            "Fits IPP pairs of complex poles plus a constant to the curve of id.dat:\n"
                            "TC + sum of TQ(j)*exp((j-1)x)*D(x), D = 1/prod 2exp(x)(cosh(x-TRHO(k))+TXI(k)).\n"
                            "Reads:  input.idn (IPP; NITER; XMIN XMAX; per pair z1 z2 IFRHO IFXI; IFLAG),\n"
                            "        id.dat (npts, then log10 abscissa and ordinate pairs), modes.id\n"
                            "        (modes subtracted first), fstappr.idn (IFLAG = 1: TRHO; TXI) or\n"
                            "        resu.idn (IFLAG = 2: TRHO; TXI; TQ).\n"
                            "Writes: header.id, func_0.idn (after the amplitude pre-fit), func_1.idn ..\n"
                            "        func_9.idn (after iterations 1..9), fpar.idn, covar.idn, residu.idn,\n"
                            "        resu.idn, then the summary polfitn.json (values, standard errors,\n"
                            "        CHI2 per iteration, the verdict) and the verdict line on standard\n"
                            "        error; the trace of the fit on standard output.\n"
                            "Units:  id.dat, XMIN XMAX and the intervals z1 z2 are log10 s (s the\n"
                            "        abscissa); TRHO in fstappr.idn and resu.idn and every rho of\n"
                            "        modes.id are ln s, and so are the abscissae of the window listing and\n"
                            "        XMIN XMAX in header.id; the curve files hold log10 s.\n"};

}  // namespace

int main(int argc, char** argv) {
    return pf::run_program(argc, argv, kInfo, pf::kNPairStyle, [](pf::Output& out) {
        using namespace polfitn;
        // Both records must last until the results are gathered: the number of covariance rows
        // comes from the work record, the covariance and the residuals from the fit state.
        auto s = std::make_unique<pf::FitState>();
        auto w = std::make_unique<pf::Chi2minWork>();
        const pf::NPairSettings set = pf::read_npair_input(kStage, pf::npair_records(*s), out);
        // IFLAG = 2 keeps the amplitudes that were read and estimates TC alone; other values run
        // the amplitude pre-fit. The state must therefore be filled by the input stage before this
        // call.
        const pf::GnRun run = fit(*s, *w, set, out);
        // Taken after the fit, since the same arrays serve as its working storage until then.
        const pf::NPairResults res = results(*s, *w, set, run);
        pf::write_results(res);
        pf::write_npair_summary(kStage, res);
    });
}
