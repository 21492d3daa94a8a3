/*
 * Finds the eigenvalues and unnormalised eigenvectors of a symmetric 2x2 matrix in closed form.
 */
#include "eigen.h"

#include <cmath>

namespace polfit1 {

SlopeEigen slope_eigen(double c11, double c12, double c22) {
    SlopeEigen e;
    e.c11 = c11;
    e.c12 = c12;
    e.c22 = c22;
    e.s = c11 + c22;
    e.d = c11 * c22 - c12 * c12;
    const double diff = c11 - c22;
    e.D = std::sqrt(diff * diff + 4.0 * (c12 * c12));
    e.lambda1 = (e.s + e.D) / 2.0;
    e.vp1 = {-c12, ((c22 - c11) + e.D) / (-2.0)};
    // Equals d / lambda1, avoiding the cancellation in s - D; 2, 1, 2 gives 6 / 6 = 1.
    e.lambda2 = (2.0 * e.d) / (e.s + e.D);
    e.vp2 = {-e.vp1[1], -c12};
    // Matrix times vector, comparable with lambda1 * vp1.
    e.Cvp1 = {c11 * e.vp1[0] + c12 * e.vp1[1], c12 * e.vp1[0] + c22 * e.vp1[1]};
    e.Cvp2 = {c11 * e.vp2[0] + c12 * e.vp2[1], c12 * e.vp2[0] + c22 * e.vp2[1]};
    return e;
}

}  // namespace polfit1
