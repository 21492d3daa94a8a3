// The input stage of polfit1: settings, points, derived observed quantities,
// the checks made before anything is written, the point table, "header.id"
// and the first approximation.
#pragma once

#include "listread.h"
#include "output.h"
#include "state.h"

namespace polfit1 {

inline constexpr const char* kSettingsFile = "input.id1";
inline constexpr const char* kPointsFile = "Vertic_horiz_cloud_relat.dat";
inline constexpr const char* kHeaderFile = "header.id";

// N (an N above 99 prints its message and ends the run), NITER, SIGTC.
void read_settings(pf::ListReader& in, State& st, pf::Output& out);
// NDATA, then the six columns of every point in one read statement.
void read_points(pf::ListReader& in, State& st);
// XOBS, SIGX, YOBS, SIGY, ZOBS, SIGZ from the columns.
void derive_observed(State& st);
void print_point_table(const State& st, pf::Output& out);
void write_header(const State& st);
// TA and TB from two weighted fits through the origin, TC = 0, X(i) = XOBS(i),
// Y(i) = YOBS(i); sets NP and NEQ.
void first_approximation(State& st);
void print_initial_parameters(const State& st, pf::Output& out);

// Checks of the input, each throwing pf::InputError with a message that names
// the file, the value and the limit.
void check_parameter_count(int N);
void check_sigtc(double SIGTC);
void check_point_count(int NDATA);
// Every uncertainty positive, no negative XOBS, first-approximation sums not zero.
void check_points(const State& st);

// The four sums of the first approximation, each accumulated in point order.
struct FirstApproxSums {
    double zx = 0.0;  // sum of ZOBS*XOBS/SIGZ**2
    double xx = 0.0;  // sum of XOBS**2/SIGZ**2
    double zy = 0.0;  // sum of ZOBS*YOBS/SIGZ**2
    double yy = 0.0;  // sum of YOBS**2/SIGZ**2
};
FirstApproxSums first_approximation_sums(const State& st);

}  // namespace polfit1
