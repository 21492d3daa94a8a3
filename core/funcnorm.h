// The N-pair model on the fit window i1..i2.
//
//   den(x) = product over k of 2*exp(x)*(cosh(x - TRHO(k)) + TXI(k)),  D = 1/den
//   phi_j(x) = exp((j-1)*x)*D(x),   FN(j) = sum over the window of phi_j^2/SIG^2
//   model(x) = TC + sum over j of TQP(j)*phi_j(x)/sqrt(FN(j))
//
// Each routine comes in two halves: what an evaluation of the model needs
// (the norms, the residuals) and the derivatives, which only the design
// matrix of the next iteration needs. Together they are funcnorm and vdv.
#pragma once

#include "fitstate.h"

namespace pf {

// D, DR, DX at every window point and FN, DNR, DNX (the deriv record) for the
// current TRHO, TXI. Reads IPP, the window, X, SIG.
void funcnorm(FitState& s);
// Its halves: D and FN; then DR, DX, DNR, DNX, which need D.
void basis_norms(FitState& s);
void norm_derivatives(FitState& s);

// Weighted residuals V(i) = (Y(i) - model(X(i)))/SIG(i) and their derivatives
// with respect to TRHO(k) and TXI(k) at fixed TQP, for i = i1..i2. v is
// indexed by point (400 entries); dvdr, dvdx are 100 x 10 tables, point index
// first. Needs funcnorm for the current TRHO and TXI.
void vdv(FitState& s, double* v, double* dvdr, double* dvdx);
// Its halves: V, which needs D and FN (basis_norms); the derivatives, which
// need the whole deriv record.
void model_residuals(const FitState& s, double* v);
void residual_derivatives(const FitState& s, double* dvdr, double* dvdx);

// The model without TC at point i: sum over j of exp((j-1)*X(i))*TQP(j)*D(i)/sqrt(FN(j)).
double model_without_tc(const FitState& s, int i);

// exp(m*X(i)) for m = 0..2*(2*IPP)-2 at window point i (the powers record).
const double* model_powers(const FitState& s, int i);

}  // namespace pf
