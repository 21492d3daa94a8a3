// polfit1: fits the plane relation Z = TA*X + TB*Y + TC to points whose three
// coordinates all carry errors, adjusting every point's abscissae X(i), Y(i)
// as well, then analyses the covariance of the two slopes TA, TB by its
// eigenvalues and eigenvectors.
#include "fit.h"
#include "input.h"
#include "inputs.h"
#include "program.h"
#include "results.h"
#include "state.h"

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
    "Units:  every value is used as read (no logarithm, no scaling)"};

}  // namespace

int main(int argc, char** argv) {
    return pf::run_program(argc, argv, kInfo, pf::kShortestStyle, [](pf::Output& out) {
        polfit1::State st;

        // "modes.id" is opened and closed unread (a missing one is created empty).
        pf::RunInputs in = pf::open_inputs(polfit1::kSettingsFile, polfit1::kPointsFile);
        polfit1::read_settings(in.settings, st, out);
        polfit1::read_points(in.data, st);
        polfit1::derive_observed(st);
        polfit1::check_points(st);
        polfit1::print_point_table(st, out);
        in.close();

        polfit1::write_header(st);
        polfit1::first_approximation(st);
        polfit1::print_initial_parameters(st, out);

        polfit1::fit(st, out);

        polfit1::print_slope_analysis(st, out);
        polfit1::write_result_files(st);
    });
}
