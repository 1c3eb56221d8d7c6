/*
 * Checks the numeric routines of zkNumRep: SavGol's smoothing coefficients, IPower and the solving
 * of linear systems. Vectors and matrices count from 1, so two helpers translate to and from
 * zero-based std::vector. LUDcmp must run first: it replaces the matrix by its factors and records
 * row swaps in Indx, and LUBksb then uses both to turn B into the solution.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/zkNumRep.h"

namespace lumo {
namespace {

std::vector<double> Coefficients(const VEC1& C, int32_t Count) {
    std::vector<double> Result;
    for (int32_t I = 1; I <= Count; ++I) Result.push_back(static_cast<double>(C[I]));
    return Result;
}

void ExpectNear(const std::vector<double>& Actual, const std::vector<double>& Expected) {
    // A size mismatch leaves this helper before the loop can index past the end of Expected; the
    // calling test goes on.
    ASSERT_EQ(Actual.size(), Expected.size());
    for (size_t I = 0; I < Actual.size(); ++I) EXPECT_NEAR(Actual[I], Expected[I], 1e-12) << "C[" << I + 1 << "]";
}

TEST(SavGol, CoefficientTables) {
    struct Case {
        int32_t np, nl, nr, ld, m;
        bool WrapAround;
        std::vector<double> Expected;
    };
    // Smoothing weights add up to 1: (-3 + 12 + 17 + 12 - 3) / 35. Wrapped around, the centre
    // weight 17/35 moves to C[1] and the two sides go to the start and the end. The derivative
    // weights applied to -2, -1, 0, 1, 2 give 0.4 + 0.1 + 0 + 0.1 + 0.4 = 1, the slope.
    const Case Cases[] = {
        {5, 2, 2, 0, 2, false, {-3 / 35., 12 / 35., 17 / 35., 12 / 35., -3 / 35.}},
        {5, 2, 2, 0, 2, true, {17 / 35., 12 / 35., -3 / 35., -3 / 35., 12 / 35.}},
        {5, 2, 2, 1, 2, false, {-0.2, -0.1, 0, 0.1, 0.2}},  // first derivative
        {7, 3, 3, 0, 2, false, {-2 / 21., 3 / 21., 6 / 21., 7 / 21., 6 / 21., 3 / 21., -2 / 21.}},
        {3, 1, 1, 0, 0, false, {1 / 3., 1 / 3., 1 / 3.}},                 // order 0: moving average
        {9, 2, 2, 0, 2, false, {-3 / 35., 12 / 35., 17 / 35., 12 / 35., -3 / 35., 0, 0, 0, 0}},
        {3, 0, 2, 0, 2, false, {1, 0, 0}},  // one-sided window, exact fit through three points
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(::testing::Message() << "np " << C.np << " nl " << C.nl << " nr " << C.nr << " ld " << C.ld
                                        << " m " << C.m << " wrap " << C.WrapAround);
        VEC1 Coeffs;
        // With 99 everywhere, the zeros expected beyond the window in the np 9 case must have been
        // written by SavGol.
        for (int32_t I = 1; I <= 50; ++I) Coeffs[I] = 99;
        SavGol(&Coeffs, C.np, C.nl, C.nr, C.ld, C.m, C.WrapAround);
        ExpectNear(Coefficients(Coeffs, C.np), C.Expected);
        if (C.np < 50) {
            EXPECT_EQ(Coeffs[C.np + 1], 99);  // nothing beyond C[np]
        }
    }
}

TEST(SavGol, RefusesUnusableArgumentsBeforeWriting) {
    struct Case {
        int32_t np, nl, nr, ld, m;
    };
    // In the last row nl + nr is 4294967294, more than int32_t holds, so the bounds must be
    // refused without relying on a 32-bit sum.
    const Case Cases[] = {
        {15, 3, 3, 0, 7},   // order above 6
        {5, 1, 1, 0, 3},    // nl + nr below the order
        {5, 2, 2, 3, 2},    // derivative above the order
        {4, 2, 2, 0, 2},    // fewer coefficients than window points
        {51, 25, 25, 0, 2}, // more coefficients than the array holds
        {5, -1, 2, 0, 0},
        {5, 2, -1, 0, 0},
        {5, 2, 2, -1, 2},   // a negative derivative order
        {5, 2147483647, 2147483647, 0, 2},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(::testing::Message() << "np " << C.np << " nl " << C.nl << " nr " << C.nr << " ld " << C.ld
                                        << " m " << C.m);
        VEC1 Coeffs;
        Coeffs[1] = 42;
        try {
            SavGol(&Coeffs, C.np, C.nl, C.nr, C.ld, C.m, false);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), "Bad args in savgol.");
        }
        EXPECT_EQ(Coeffs[1], 42);
    }
}

TEST(SavGol, FiftyCoefficientsFit) {
    VEC1 Coeffs;
    // The window has 24 + 1 + 25 = 50 points and fills the array exactly; order 0 weights them
    // equally.
    SavGol(&Coeffs, 50, 24, 25, 0, 0, false);
    for (int32_t I = 1; I <= 50; ++I) EXPECT_NEAR(static_cast<double>(Coeffs[I]), 1 / 50., 1e-12);
}

TEST(IPower, MultipliesNTimes) {
    struct Case {
        double X;
        int32_t N;
        Extended Expected;
    };
    // An exponent of zero or below means no multiplication, so 0^0 and 2^-1 both give 1. The
    // values are exact in binary, which allows EXPECT_EQ.
    const Case Cases[] = {{2, 10, 1024}, {0, 0, 1}, {2, -1, 1}, {-3, 3, -27}, {0.5, 2, 0.25}, {0, 3, 0}};
    for (const Case& C : Cases) EXPECT_EQ(IPower(C.X, C.N), C.Expected) << C.X << "^" << C.N;
}

MAT Matrix(const std::vector<std::vector<Extended>>& Rows) {
    MAT A;
    for (size_t I = 0; I < Rows.size(); ++I)
        for (size_t J = 0; J < Rows[I].size(); ++J) A[static_cast<int32_t>(I + 1)][static_cast<int32_t>(J + 1)] = Rows[I][J];
    return A;
}

TEST(LUDcmp, ZeroRowIsSingularAndLeavesTheMatrix) {
    // The largest entry of row 2, 1e-13, already counts as zero. D starts at 0, so the 1 expected
    // below must come from the call.
    MAT A = Matrix({{1, 2}, {0, 1e-13L}});
    const MAT Before = A;
    IVEC2 Indx;
    int32_t D = 0, Singular = 0;
    LUDcmp(&A, 2, 7, Indx, D, Singular);
    EXPECT_EQ(Singular, 1);
    EXPECT_EQ(D, 1);
    EXPECT_EQ(A, Before);
}

TEST(LUDcmp, InterchangesRowsForThePivot) {
    // Column 1 has 0 on the diagonal, so row 2 becomes the pivot and Indx[1] is 2. The second step
    // finds its pivot in place, and the single swap turns D to -1.
    MAT A = Matrix({{0, 1}, {1, 0}});
    IVEC2 Indx;
    int32_t D = 0, Singular = 0;
    LUDcmp(&A, 2, 7, Indx, D, Singular);
    EXPECT_EQ(Singular, 0);
    EXPECT_EQ(Indx[1], 2);
    EXPECT_EQ(Indx[2], 2);
    EXPECT_EQ(D, -1);
}

TEST(LUDcmp, ZeroPivotBecomesTiny) {
    MAT A = Matrix({{1, 1}, {1, 1}});  // rank 1: the second pivot is 0
    IVEC2 Indx;
    int32_t D = 0, Singular = 0;
    LUDcmp(&A, 2, 7, Indx, D, Singular);
    EXPECT_EQ(Singular, 0);
    // Elimination leaves 1 - 1 * 1 = 0 here, and TINY replaces it so that LUBksb has a nonzero
    // divisor. Singular stays 0 because neither row is all zeros.
    EXPECT_EQ(A[2][2], TINY);
}

TEST(LUBksb, SolvesWithTheDecomposition) {
    // 2x + y - z = 8, -3x - y + 2z = -11, -2x + y + 2z = -3: x = 2, y = 3, z = -1.
    MAT A = Matrix({{2, 1, -1}, {-3, -1, 2}, {-2, 1, 2}});
    IVEC2 Indx;
    int32_t D = 0, Singular = 0;
    LUDcmp(&A, 3, 7, Indx, D, Singular);
    VEC2 B;
    B[1] = 8;
    B[2] = -11;
    B[3] = -3;
    LUBksb(&A, 3, 7, Indx, &B);
    EXPECT_NEAR(static_cast<double>(B[1]), 2, 1e-12);
    EXPECT_NEAR(static_cast<double>(B[2]), 3, 1e-12);
    EXPECT_NEAR(static_cast<double>(B[3]), -1, 1e-12);
}

TEST(LUDcmp, RefusesOrdersOutsideTheMatrix) {
    for (int32_t N : {0, -1, 8}) {
        MAT A;
        IVEC2 Indx;
        VEC2 B;
        int32_t D = 0, Singular = 0;
        // The inner handler checks the message and throws again, since EXPECT_THROW has to see the
        // exception too.
        EXPECT_THROW(
            {
                try {
                    LUDcmp(&A, N, 7, Indx, D, Singular);
                } catch (const Exception& E) {
                    EXPECT_EQ(E.Message(), "Bad args in LUDcmp.");
                    throw;
                }
            },
            Exception)
            << N;
        EXPECT_THROW(LUBksb(&A, N, 7, Indx, &B), Exception) << N;
    }
    // Pivot rows outside 1 .. n leave B as it was.
    MAT A = Matrix({{1, 0}, {0, 1}});
    IVEC2 Indx;
    Indx[1] = 1;
    Indx[2] = 3;
    VEC2 B;
    B[1] = 5;
    EXPECT_THROW(LUBksb(&A, 2, 7, Indx, &B), Exception);
    EXPECT_EQ(B[1], 5);
}

}  // namespace
}  // namespace lumo
