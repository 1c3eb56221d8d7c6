#pragma once
// Savitzky-Golay filter coefficients and the small LU decomposition behind them. The arrays are
// indexed from 1, as the routines count rows, columns and coefficients; they bound the
// routines to 50 coefficients and a polynomial order of 6 (a 7 x 7 system).

#include <array>
#include <cstddef>
#include <cstdint>

#include "rtl/Exceptions.h"
#include "rtl/Extended.h"

namespace lumo {

// A fixed array whose elements are numbered 1 .. N. An index outside raises ERangeError.
template <typename T, size_t N>
struct TArray1 {
    std::array<T, N> Items{};

    T& operator[](int32_t I) { return Items[Slot(I)]; }
    const T& operator[](int32_t I) const { return Items[Slot(I)]; }
    static constexpr int32_t High() { return static_cast<int32_t>(N); }
    bool operator==(const TArray1&) const = default;

private:
    static size_t Slot(int32_t I) {
        if (I < 1 || I > High()) throw ERangeError("Range check error");
        return static_cast<size_t>(I - 1);
    }
};

using VEC1 = TArray1<Extended, 50>;
using MAT = TArray1<TArray1<Extended, 7>, 7>;
using VEC2 = TArray1<Extended, 7>;
using IVEC2 = TArray1<int32_t, 7>;
using PVEC1 = VEC1*;
using PMAT = MAT*;
using PVEC2 = VEC2*;

// LUDcmp's threshold for a zero row and its replacement for a zero pivot.
inline constexpr Extended TINY = 1.0E-12L;

// 1 multiplied N times by X; 1 for N <= 0.
Extended IPower(double X, int32_t N);

// Writes C[1] .. C[np]: the weights of the window positions -nl .. nr for derivative ld of a
// least-squares polynomial of order m, in window order (C[1] the leftmost point), or, with
// WrapAround, C[1] for the centre, then the points left of it upward and those right of it
// downward from C[np]. Raises "Bad args in savgol." for np < nl + nr + 1, np > 50, nl < 0,
// nr < 0, ld > m, m > 6 or nl + nr < m, before C is touched.
void SavGol(PVEC1 C, int32_t np, int32_t nl, int32_t nr, int32_t ld, int32_t m, bool WrapAround);

// Crout's LU decomposition with scaled partial pivoting of the n x n matrix A (n 1 .. 7, else
// "Bad args in LUDcmp."). Indx[j] receives the pivot row of column j, D +1 or -1 for an even
// or odd number of interchanges. A row whose largest magnitude is below TINY sets Singular to
// 1 and returns with A unchanged; a pivot below TINY in magnitude becomes +TINY. np is unused.
void LUDcmp(PMAT A, int32_t n, int32_t np, IVEC2& Indx, int32_t& D, int32_t& Singular);

// Solves A x = B with A and Indx as LUDcmp left them; B receives x. n 1 .. 7 and pivot rows
// within 1 .. n, else "Bad args in LUDcmp.". np is unused.
void LUBksb(PMAT A, int32_t n, int32_t np, IVEC2 Indx, PVEC2 B);

}  // namespace lumo
