// Closed-form eigen-analysis of the 2 x 2 covariance block of the slopes
// (TA, TB): both eigenvalues, both (unnormalised) eigenvectors, and the
// products C*vp that check the eigen-equations.
#pragma once

#include <array>

namespace polfit1 {

struct SlopeEigen {
    double c11 = 0.0, c12 = 0.0, c22 = 0.0;  // variance of TA, covariance, variance of TB
    double s = 0.0;                          // trace c11 + c22
    double d = 0.0;                          // determinant c11*c22 - c12**2
    double D = 0.0;                          // sqrt((c11 - c22)**2 + 4*c12**2)
    double lambda1 = 0.0;                    // the larger eigenvalue
    double lambda2 = 0.0;                    // the smaller one, from the determinant
    std::array<double, 2> vp1{};             // eigenvector of lambda1
    std::array<double, 2> vp2{};             // eigenvector of lambda2
    std::array<double, 2> Cvp1{};            // C*vp1, to be compared with lambda1*vp1
    std::array<double, 2> Cvp2{};            // C*vp2, to be compared with lambda2*vp2
};

// The smaller eigenvalue is 2*d/(s + D) rather than (s - D)/2, which would
// lose its digits to cancellation when the block is nearly singular. The
// eigenvectors are those of the closed form; they are all zero when c12 = 0
// and c11 >= c22.
SlopeEigen slope_eigen(double c11, double c12, double c22);

}  // namespace polfit1
