// polfit1: the plane relation Z = TA*X + TB*Y + TC fitted to points whose
// three coordinates all carry errors (polfit1.h). The life of one run: open
// the inputs ("modes.id" is opened and closed unread); read the settings and
// the points and check them; write "header.id" and the first approximation;
// fit; analyse the slopes' covariance and write the result files.
#include <memory>

#include "inputs.h"
#include "polfit1.h"
#include "program.h"

namespace {

const pf::ProgramInfo kInfo{
    "polfit1",
    "Reads  input.id1                     N (must be 3), NITER, SIGTC: one value a line\n"
    "       Vertic_horiz_cloud_relat.dat  NDATA, then per point: SIGZ, sigma of c5, sigma of c6,\n"
    "                                     ZOBS, c5, c6 (XOBS = c6 - c5, YOBS = c5)\n"
    "       modes.id                      opened and closed unread (created empty when missing)\n"
    "Writes header.id    NDATA and N\n"
    "       fpar.id1     TA, TB, TC, X(1..NDATA), Y(1..NDATA)\n"
    "       covar.id1    the covariance of every parameter, one row a record\n"
    "       residu.id1   the weighted residual of every point's main equation\n"
    "       resu.id1     TA and TB with their labels\n"
    "       polfit1.json the summary: values, standard errors, CHI2 per iteration, the verdict\n"
    "                    (also one line on standard error)\n"
    "Units:  every value is used as read (no logarithm, no scaling)"};

}  // namespace

int main(int argc, char** argv) {
    return pf::run_program(argc, argv, kInfo, polfit1::kStyle, [](pf::Output& out) {
        using namespace polfit1;
        auto state = std::make_unique<State>();
        State& st = *state;

        pf::RunInputs in = pf::open_inputs(kSettingsFile, kPointsFile);
        read_settings(in.settings, st, out);
        read_points(in.data, st);
        derive_observed(st);
        check_points(st);
        print_point_table(st, out);
        in.close();

        write_header(st);
        first_approximation(st);
        print_initial_parameters(st, out);
        fit(st, out);
        print_slope_analysis(st, out);
        write_result_files(st);
        write_summary(st);
    });
}
