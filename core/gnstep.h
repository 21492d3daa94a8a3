// The Gauss-Newton iteration of every fitting loop of the suite (chi2min of
// polfitn, and the own loops of polfitn0, polfit2, polfit2e, polfit1), and
// the model-independent pieces it is made of. One iteration:
//
//   start residuals into b, CHI2INIT      the program's model
//   design matrix into a                  the program's model
//   copies of a and b, column scaling, the matrix and right-hand-side traces
//   the scaled solve; when it fails: the warning, V = the start residuals, no step
//   linear prediction, CHI2L; the step in parameter units
//   confinement factor                    the program's rule
//   step applied
//   evaluation, CHI2, its trace           the program's model
//   while the acceptance test asks for it and fewer than five cuts were made:
//     the step cut to a third, evaluation again
//   what the next design matrix needs, at the step that stands  the program's model
//   the covariance unscaled and printed
//
// The trace labels and the rules of these pieces stand in gnstep.cpp only.
// What differs between the programs is given by each of them: its model and
// rules (GnModel) and the style of its trace (GnTrace).
//
// The loop keeps what the run's verdict needs (GnRun): the CHI2 history, the
// last iteration and its Gauss-Newton step, the final fit vector and the
// covariance diagonal; gn_verdict judges it once for every program.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "constants.h"
#include "output.h"
#include "zeroed.h"

namespace pf {

// The most cuts of one iteration's step.
inline constexpr int kMaxCuts = 5;

// The copies of one iteration's system and the work arrays of its solve.
struct GnArrays {
    double* aa;     // the design matrix before the scaling
    double* bb;     // the right-hand side before the solve, by row
    double* diagn;  // the column scales
    double* x;      // the solution of the scaled problem
    int* ipiv;      // the solver's interchanges (n)
    double* aux;    // the solver's work (2n)
};

// The arrays of the solve for up to kMaxFitVector columns, kMaxPoints rows
// and kMaxDesign elements; they live for the whole run.
struct GnWork {
    int ipiv[kMaxFitVector] = {};
    double aux[2 * kMaxFitVector] = {};
    double diagn[kMaxFitVector] = {};
    double x[kMaxFitVector] = {};
    ZeroedArray<double, kMaxDesign> aa;  // the design matrix before scaling: pages zeroed lazily
    double bb[kMaxPoints] = {};
    GnArrays arrays() { return GnArrays{aa, bb, diagn, x, ipiv, aux}; }
};

// The linear system of an iteration. Its rows are numbered first..last (the
// points of the fit window, or the equations); an array by row holds row r at
// index r-1; the design matrix holds the rows first..last, n columns each, row
// after row. Every array is the program's own.
struct GnSystem {
    int first;
    int last;
    int n;          // columns: the length of the fit vector
    double* a;      // the design matrix; after the solve, the covariance (n x n)
    double* b;      // the right-hand side: the residuals at the start of the iteration
    double* v;      // the linearly predicted residuals, then those after the step
    double* fpar;   // the fit vector FPAR
    double* dfpar;  // the step DFPAR
    GnArrays work;
    int rows() const { return last - first + 1; }
};

// What one iteration saw. Every field is set by the time the iteration
// returns, as far as it got: a failed solve ends it after `ier`.
struct GnIteration {
    int k = 0;                 // the iteration, from 1; 0 when none has run
    double chi2_before = 0.0;  // CHI2 standing after iteration k-1 (0 before the first)
    double chi2init = 0.0;     // CHI2INIT, at the start of the iteration
    int ier = 0;               // of the solve; no step is taken unless it is 0
    double chi2l = 0.0;        // CHI2L, of the linear prediction
    double ratio = 0.0;        // the confinement factor
    double chi2 = 0.0;         // CHI2, of the last evaluation
    int ncutstep = 0;          // the cuts made
    bool step_taken() const { return ier == 0; }
    // The chi-square of the parameters that stand after the iteration.
    double chi2_after() const { return step_taken() ? chi2 : chi2init; }
    // The covariance of this iteration stands in the design matrix's place.
    bool left_covariance() const { return k > 0 && step_taken(); }
};

// A program's part of the iteration: its model and its rules. The model owns
// the arrays its GnSystem points at.
class GnModel {
public:
    virtual ~GnModel() = default;
    // The residuals at the current parameters into b; returns CHI2INIT.
    virtual double start_residuals() = 0;
    // The design matrix at the current parameters: the derivatives of the
    // residuals with respect to the fit vector.
    virtual void fill_design() = 0;
    // The confinement rule: the factor that shortens the step now in DFPAR.
    virtual double confinement() = 0;
    // FPAR has moved (the step applied, or cut): carry it into the model's
    // parameters. Nothing by default.
    virtual void parameters_moved() {}
    // V at the current parameters, with the model's own trace; returns CHI2.
    // Only what the trace and the acceptance test need: a step may yet be cut.
    virtual double evaluate() = 0;
    // V and CHI2 at the current parameters, without a trace: what a run of
    // no iteration leaves (the residuals written and its one CHI2).
    virtual double untraced_residuals() = 0;
    // The acceptance test: true when the step just evaluated must be cut.
    virtual bool cut_needed(const GnIteration& it) const = 0;
    // The step last evaluated stands (no more cuts): what the next design
    // matrix is built from, at these parameters. Nothing by default.
    virtual void step_accepted() {}
    // After every iteration, whether or not it took a step. Nothing by default.
    virtual void iteration_done(const GnIteration& it) { (void)it; }
    // The fit-vector positions (0-based) of the dampings or rates whose own
    // rule shortened the step of the last confinement: the step would have
    // taken them below a tenth of their value (a collapse). None by default.
    virtual std::vector<int> at_floor() const { return {}; }
    // The sum of the squared weighted data (the observations the residuals
    // are taken from) over the rows: the scale of an exact fit. 0: unknown.
    virtual double data_sum_squares() const { return 0.0; }
};

// How a row of the design matrix, or the right-hand side, is traced.
enum class RowTrace {
    Formatted,  // the matrix row format with the row number; B under the row format after its label
    List,       // one list write: the row number and the row; the label and B
};

// The trace of a program's iteration.
struct GnTrace {
    const char* program;  // the name in the warning of a failed solve
    RowTrace matrix;
    RowTrace rhs;
    bool linear_residuals;         // the linearly predicted residuals are printed
    bool step_before_confinement;  // the step is printed before the confinement
};

// Sum of v(r)^2 for r = first..last, in increasing r.
double sum_squares(const double* v, int first, int last);
// Sum of (y(r)/sig(r))^2 for r = first..last, in increasing r.
double weighted_sum_squares(const double* y, const double* sig, int first, int last);

// r(i) = residual(i) for i = first..last; returns the sum of their squares,
// in increasing i (a model's CHI2INIT or CHI2).
double gn_residuals(double* r, int first, int last, const std::function<double(int)>& residual);

// The pieces, in the order of an iteration.

// aa = a and bb = b over the rows.
void gn_keep_copies(const GnSystem& s);
// diagn = 1 (printed), then its square root; column p of a divided by diagn(p).
void gn_scale_columns(Output& out, const GnSystem& s);
// The rows of the scaled design matrix, after their label.
void gn_print_matrix(Output& out, const GnSystem& s, RowTrace style);
// The right-hand side, after its label.
void gn_print_rhs(Output& out, const GnSystem& s, RowTrace style);
// The scaled solve with the covariance requested; the solution into x. Prints
// and returns ier.
int gn_solve(Output& out, const GnSystem& s);
// After a failed solve: one warning on standard error, and V = the start
// residuals (the parameters do not move).
void gn_no_step(const char* program, const GnSystem& s, const GnIteration& it);
// V = bb - aa * (x / diagn), the terms taken in column order; returns CHI2L.
// `traced`: V is printed after its label.
double gn_linear_prediction(Output& out, const GnSystem& s, bool traced);
// The step in parameter units: DFPAR = -x / diagn. `traced`: printed after its label.
void gn_step(Output& out, const GnSystem& s, bool traced);
// DFPAR = ratio * DFPAR, FPAR = FPAR + DFPAR.
void gn_apply(const GnSystem& s, double ratio);
// DFPAR, FPAR, the three chi-squares and V, each after its label.
void gn_trace_evaluation(Output& out, const GnSystem& s, const GnIteration& it);
// Two thirds of the step taken back, a third kept as the step; the cut counted and printed.
void gn_cut(Output& out, const GnSystem& s, int& ncutstep);
// The covariance of the scaled problem mapped back to the fit vector
// (C(j, k) / (diagn(j) * diagn(k)), no residual-variance factor), printed row by row.
void gn_covariance(Output& out, const GnSystem& s);

// One iteration made of the pieces, in the order above.
GnIteration gn_iteration(Output& out, const GnTrace& trace, GnModel& model, const GnSystem& s, int k,
                         double chi2_before);

// What a run of iterations leaves for its verdict.
struct GnRun {
    int niter = 0;                  // the iterations asked for
    GnIteration last;               // the last iteration (k = 0 when none ran)
    std::vector<double> chi2;       // CHI2INIT of the first iteration, then the CHI2 standing after each
                                    // (with none: model.untraced_residuals() alone)
    std::vector<double> fpar;       // the fit vector after the last iteration
    std::vector<double> step;       // the last iteration's Gauss-Newton step, -x/diagn, before the confinement
                                    // and the cuts (empty when it took no step)
    std::vector<double> variance;   // the diagonal of the covariance it left (empty when none)
    std::vector<int> at_floor;      // model.at_floor() after the last step
    double data_sum_squares = 0.0;  // model.data_sum_squares()
    int iterations() const { return last.k; }
    bool left_covariance() const { return last.left_covariance(); }
};

// Iterations 1..niter, each followed by model.iteration_done(); when
// niter <= 0 none runs and model.untraced_residuals() gives V and the one
// CHI2. Returns what the run saw (last.k = 0 when none ran).
GnRun gn_iterate(Output& out, const GnTrace& trace, GnModel& model, const GnSystem& s, int niter);

// The verdict of a run. Its tests, in order:
//   failed         no iteration ran; the last solve failed (IER not 0); the
//                  final CHI2 or a fitted value is not a finite number;
//   not converged  the last iteration changed CHI2 by more than
//                  kGnChi2Change of its value; its Gauss-Newton step exceeds
//                  kGnStepOfStderr of some parameter's standard error; a
//                  damping or rate is at its floor (GnRun::at_floor); the
//                  confinement shortened the last step (ratio below 1; it
//                  froze it when |ratio| is below kGnFrozenRatio);
//   converged      otherwise.
// An exact fit, CHI2 at most kGnExactFit times the sum of the squared data,
// is at the rounding level of the arithmetic: its CHI2 changes and steps
// are rounding noise and are not tested.
// Standard errors: sqrt(C(p, p) * CHI2 / (M - N)) with C the covariance the
// last iteration left, CHI2 the final one, M the points (or equations) and N
// the fit-vector length (the weights are all 1); none where M <= N or no
// covariance stands.
inline constexpr double kGnChi2Change = 1e-6;
inline constexpr double kGnStepOfStderr = 0.01;
inline constexpr double kGnFrozenRatio = 1e-6;
inline constexpr double kGnExactFit = 1e-24;

enum class GnOutcome { Converged, NotConverged, Failed };

struct GnVerdict {
    GnOutcome outcome = GnOutcome::Failed;
    std::vector<std::string> reasons;
    int iterations = 0;
    double chi2 = 0.0;                           // the final CHI2
    std::vector<std::optional<double>> stderrs;  // one per fit-vector entry
    std::optional<double> reduced_chi2;          // CHI2 / (M - N)
    std::optional<double> chi2_change;           // relative change of CHI2 in the last iteration (a fall < 0)
    std::optional<double> largest_step;          // the largest |step| / standard error of the last iteration
    const char* word() const;                    // "converged", "not converged", "failed"
    // The line for standard error: "program: converged after 12 iterations:
    // CHI2 1.2345E-03 on 41 points, 5 parameters", "program: not converged
    // after 15 iterations: <reasons>", "program: failed: <reasons>".
    std::string line(const char* program, int points, const char* points_word) const;
};

// names: the fit vector's entries as the trace names them; points: M.
GnVerdict gn_verdict(const GnRun& run, std::span<const std::string> names, int points);

}  // namespace pf
