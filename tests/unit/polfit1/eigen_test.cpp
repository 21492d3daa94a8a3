// Eigen-analysis of the 2 x 2 covariance block of the slopes.
#include "polfit1.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using polfit1::slope_eigen;
using polfit1::SlopeEigen;

TEST(Polfit1Eigen, WorkedExampleFourOneTwo) {
    const double r2 = std::sqrt(2.0);
    const SlopeEigen e = slope_eigen(4.0, 1.0, 2.0);
    EXPECT_EQ(e.s, 6.0);
    EXPECT_EQ(e.d, 7.0);
    EXPECT_EQ(e.D, std::sqrt(8.0));
    // Scaling by 2 is exact, so these come out to the last bit.
    EXPECT_EQ(e.lambda1, 3.0 + r2);
    EXPECT_EQ(e.vp1[0], -1.0);
    EXPECT_EQ(e.vp1[1], 1.0 - r2);
    EXPECT_EQ(e.vp2[0], r2 - 1.0);
    EXPECT_EQ(e.vp2[1], -1.0);
    // 14/(6 + sqrt 8) is 3 - sqrt 2 up to the last bits.
    EXPECT_NEAR(e.lambda2, 3.0 - r2, 4e-16 * 3.0);
    for (int c = 0; c < 2; ++c) {
        EXPECT_NEAR(e.Cvp1[c], e.lambda1 * e.vp1[c], 1e-15 * 5.0);
        EXPECT_NEAR(e.Cvp2[c], e.lambda2 * e.vp2[c], 1e-15 * 5.0);
    }
}

struct Uncorrelated {
    double c11, c22;
    double D, lambda1, lambda2;
    double vp1[2], vp2[2];
};

// c12 = 0: the closed form gives zero eigenvectors when c11 >= c22, and the
// axes scaled by c22 - c11 when c11 < c22.
TEST(Polfit1Eigen, UncorrelatedSlopes) {
    const Uncorrelated cases[] = {
        {5.0, 2.0, 3.0, 5.0, 2.0, {0.0, 0.0}, {0.0, 0.0}},
        {2.0, 5.0, 3.0, 5.0, 2.0, {0.0, -3.0}, {3.0, 0.0}},
        {3.0, 3.0, 0.0, 3.0, 3.0, {0.0, 0.0}, {0.0, 0.0}},
        {0.25, 8.0, 7.75, 8.0, 0.25, {0.0, -7.75}, {7.75, 0.0}},
    };
    for (const Uncorrelated& u : cases) {
        SCOPED_TRACE(testing::Message() << "c11 = " << u.c11 << ", c22 = " << u.c22);
        const SlopeEigen e = slope_eigen(u.c11, 0.0, u.c22);
        EXPECT_EQ(e.D, u.D);
        EXPECT_EQ(e.lambda1, u.lambda1);
        EXPECT_EQ(e.lambda2, u.lambda2);
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(e.vp1[c], u.vp1[c]);
            EXPECT_EQ(e.vp2[c], u.vp2[c]);
            EXPECT_EQ(e.Cvp1[c], e.lambda1 * e.vp1[c]);
            EXPECT_EQ(e.Cvp2[c], e.lambda2 * e.vp2[c]);
        }
    }
}

TEST(Polfit1Eigen, ZeroMatrixLeavesTheSmallerEigenvalueUndefined) {
    const SlopeEigen e = slope_eigen(0.0, 0.0, 0.0);
    EXPECT_EQ(e.lambda1, 0.0);
    EXPECT_TRUE(std::isnan(e.lambda2));
}

// The eigenvalues keep the trace and the determinant; the smaller one comes
// from the determinant, so it keeps its digits even when it is 1e-8 of the
// larger one, where (s - D)/2 would lose half of them.
TEST(Polfit1Eigen, EigenvaluesKeepTraceAndDeterminant) {
    const double blocks[][3] = {
        {4.0, 1.0, 2.0}, {1.0, -0.5, 3.0}, {2e-6, 1e-6, 5e-6}, {1e4, 1.0, 2e-4}, {2e-4, 1.0, 1e4}, {1.0, 0.999, 1.0},
    };
    for (const auto& b : blocks) {
        SCOPED_TRACE(testing::Message() << b[0] << " " << b[1] << " " << b[2]);
        const SlopeEigen e = slope_eigen(b[0], b[1], b[2]);
        EXPECT_GE(e.lambda1, e.lambda2);
        EXPECT_GT(e.lambda2, 0.0);
        EXPECT_NEAR(e.lambda1 + e.lambda2, e.s, 1e-15 * e.s);
        EXPECT_NEAR(e.lambda1 * e.lambda2, e.d, 1e-14 * e.d);
    }
}

// Where the closed form does not cancel (c11 <= c22, or c12 not small beside
// c11 - c22), the vectors are orthogonal and satisfy C*vp = lambda*vp, and the
// check products of the trace show it.
TEST(Polfit1Eigen, EigenEquationsHoldOnCorrelatedBlocks) {
    const double blocks[][3] = {
        {4.0, 1.0, 2.0}, {1.0, -0.5, 3.0}, {2e-6, 1e-6, 5e-6}, {2e-4, 1.0, 1e4}, {1.0, 0.999, 1.0},
    };
    for (const auto& b : blocks) {
        SCOPED_TRACE(testing::Message() << b[0] << " " << b[1] << " " << b[2]);
        const SlopeEigen e = slope_eigen(b[0], b[1], b[2]);
        const double n1 = std::hypot(e.vp1[0], e.vp1[1]), n2 = std::hypot(e.vp2[0], e.vp2[1]);
        EXPECT_GT(n1, 0.0);
        EXPECT_GT(n2, 0.0);
        EXPECT_EQ(e.vp1[0] * e.vp2[0] + e.vp1[1] * e.vp2[1], 0.0);
        for (int c = 0; c < 2; ++c) {
            EXPECT_NEAR(e.Cvp1[c], e.lambda1 * e.vp1[c], 1e-14 * e.lambda1 * n1);
            EXPECT_NEAR(e.Cvp2[c], e.lambda2 * e.vp2[c], 1e-14 * e.lambda1 * n2);
        }
    }
}

}  // namespace
