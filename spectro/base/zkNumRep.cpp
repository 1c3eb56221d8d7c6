/*
 * Derives smoothing and derivative weights by fitting a polynomial to a window of equally spaced
 * points. SavGol builds the symmetric matrix of the least-squares equations, has LUDcmp factor it
 * in place, has LUBksb solve it for one unit vector and evaluates the resulting polynomial at each
 * window position. LUBksb needs the matrix and the pivot rows as LUDcmp left them, so the two
 * calls go in that order.
 */
#include "base/zkNumRep.h"

#include <algorithm>
#include <cmath>

#include "rtl/Exceptions.h"

namespace lumo {

namespace {
constexpr int32_t MaxOrder = MAT::High();

[[noreturn]] void BadLUArgs() { throw Exception("Bad args in LUDcmp."); }
}  // namespace

Extended IPower(double X, int32_t N) {
    Extended Result = 1;
    for (int32_t I = 1; I <= N; ++I) Result *= X;
    return Result;
}

void SavGol(PVEC1 C, int32_t np, int32_t nl, int32_t nr, int32_t ld, int32_t m, bool WrapAround) {
    // 64-bit sums: the arguments are not trusted to be small.
    const int64_t Window = int64_t{nl} + nr + 1;
    // The two tests on ld also rule out a negative m, and the last test asks for at least m + 1
    // points, as many as there are coefficients to fit.
    if (C == nullptr || np < Window || np > VEC1::High() || nl < 0 || nr < 0 || ld < 0 || ld > m ||
        m > MaxOrder - 1 || Window - 1 < m)
        throw Exception("Bad args in savgol.");

    MAT A;
    VEC2 B;
    IVEC2 Indx;
    // A(i, j) = sum over the window positions k of k^(i + j - 2), 0^0 counting as 1.
    for (int32_t P = 0; P <= 2 * m; ++P) {
        double Sum = P == 0 ? 1 : 0;
        for (int32_t K = 1; K <= nr; ++K) Sum = static_cast<double>(Sum + IPower(K, P));
        for (int32_t K = 1; K <= nl; ++K) Sum = static_cast<double>(Sum + IPower(-K, P));
        // Each sum fills one anti-diagonal, and R steps by 2 to keep both halves whole: for m = 2,
        // P = 2 gives Q = 2 and the cells (1, 3), (2, 2) and (3, 1).
        const int32_t Q = std::min(P, 2 * m - P);
        for (int32_t R = -Q; R <= Q; R += 2) A[1 + (P + R) / 2][1 + (P - R) / 2] = Sum;
    }
    int32_t D = 0, Singular = 0;
    LUDcmp(&A, m + 1, MaxOrder, Indx, D, Singular);  // not singular for arguments that pass above

    for (int32_t J = 1; J <= m + 1; ++J) B[J] = 0;
    // The unit vector selects the fitted coefficient of k^ld. The weights yield that coefficient,
    // so the derivative at the centre is ld! times their result, twice it for ld = 2.
    B[ld + 1] = 1;
    LUBksb(&A, m + 1, MaxOrder, Indx, &B);

    for (int32_t K = 1; K <= np; ++K) (*C)[K] = 0;
    for (int32_t K = -nl; K <= nr; ++K) {
        double Sum = static_cast<double>(B[1]);
        double Fac = 1;
        for (int32_t J = 1; J <= m; ++J) {
            Fac *= K;
            Sum = static_cast<double>(Sum + B[J + 1] * Fac);
        }
        // With np = 5 and WrapAround, K = 0 goes to 1, K = -1 to 2 and K = 1 to 5.
        const int32_t Index = WrapAround ? (np - K) % np + 1 : K + nl + 1;
        (*C)[Index] = Sum;
    }
}

void LUDcmp(PMAT A, int32_t n, int32_t /*np*/, IVEC2& Indx, int32_t& D, int32_t& Singular) {
    if (A == nullptr || n < 1 || n > MaxOrder) BadLUArgs();
    MAT& M = *A;
    D = 1;
    Singular = 0;

    std::array<double, MaxOrder + 1> Scale{};  // 1 / the largest magnitude of each row
    for (int32_t I = 1; I <= n; ++I) {
        double Big = 0;
        for (int32_t J = 1; J <= n; ++J) Big = std::max(Big, static_cast<double>(std::fabs(M[I][J])));
        if (Big < TINY) {
            Singular = 1;
            return;
        }
        Scale[I] = 1 / Big;
    }

    for (int32_t J = 1; J <= n; ++J) {
        for (int32_t I = 1; I < J; ++I) {
            double Sum = static_cast<double>(M[I][J]);
            for (int32_t K = 1; K < I; ++K) Sum = static_cast<double>(Sum - M[I][K] * M[K][J]);
            M[I][J] = Sum;
        }
        double Big = 0;
        int32_t IMax = J;
        for (int32_t I = J; I <= n; ++I) {
            double Sum = static_cast<double>(M[I][J]);
            for (int32_t K = 1; K < J; ++K) Sum = static_cast<double>(Sum - M[I][K] * M[K][J]);
            M[I][J] = Sum;
            // Scaling makes rows comparable: 10 in a row whose largest element was 1000 measures
            // 0.01 and loses to 1 in a row whose largest was 2.
            const double Measure = Scale[I] * std::fabs(Sum);
            if (Measure >= Big) {  // a later row wins a tie
                Big = Measure;
                IMax = I;
            }
        }
        if (IMax != J) {
            for (int32_t K = 1; K <= n; ++K) {
                const double Up = static_cast<double>(M[IMax][K]);
                M[IMax][K] = M[J][K];
                M[J][K] = Up;
            }
            D = -D;
            // Scale[J] needs no update, since later columns look only at rows below J.
            Scale[IMax] = Scale[J];
        }
        Indx[J] = IMax;
        if (std::fabs(M[J][J]) < TINY) M[J][J] = TINY;
        if (J < n) {
            const Extended Inverse = 1 / M[J][J];
            for (int32_t I = J + 1; I <= n; ++I) M[I][J] *= Inverse;
        }
    }
}

void LUBksb(PMAT A, int32_t n, int32_t /*np*/, IVEC2 Indx, PVEC2 B) {
    if (A == nullptr || B == nullptr || n < 1 || n > MaxOrder) BadLUArgs();
    for (int32_t I = 1; I <= n; ++I)
        if (Indx[I] < 1 || Indx[I] > n) BadLUArgs();
    const MAT& M = *A;
    VEC2& X = *B;

    int32_t First = 0;  // the first non-zero element of the permuted right-hand side
    for (int32_t I = 1; I <= n; ++I) {
        const int32_t P = Indx[I];
        double Sum = static_cast<double>(X[P]);
        // X[P] takes the displaced X[I], which replays the interchanges in LUDcmp's order within
        // the same pass.
        X[P] = X[I];
        if (First != 0) {
            for (int32_t J = First; J < I; ++J) Sum = static_cast<double>(Sum - M[I][J] * X[J]);
        } else if (Sum != 0) {
            First = I;
        }
        X[I] = Sum;
    }
    for (int32_t I = n; I >= 1; --I) {
        double Sum = static_cast<double>(X[I]);
        for (int32_t J = I + 1; J <= n; ++J) Sum = static_cast<double>(Sum - M[I][J] * X[J]);
        X[I] = Sum / M[I][I];
    }
}

}  // namespace lumo
