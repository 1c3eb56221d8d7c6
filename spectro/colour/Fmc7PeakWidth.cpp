#include "colour/Fmc7PeakWidth.h"

#include <cmath>
#include <limits>

namespace lumo {

namespace {

bool InPixelRange(int64_t i) { return 0 <= i && i < MaxPixels; }

// A derivative this small counts as zero.
constexpr Extended ZeroDiff = 1e-16L;
bool IsZero(Extended d) { return std::fabs(d) <= ZeroDiff; }

constexpr Extended NoDiff = std::numeric_limits<Extended>::quiet_NaN();

// The smallest derivative window, also taken when the step gives no usable quotient.
constexpr int32_t MinHalfWindow = 6;
constexpr Extended HalfWindowSpan = 7;  // nm

// The derivatives D[0 .. 2N] around the peak pixel pk; D[N] belongs to pk.
struct TDerivatives {
    const TFloatArray& Values;
    int32_t First, Last, N, pk;

    Extended operator[](int32_t k) const { return CalcDiff(Values, First, Last, N, pk - N + k); }
};

// The zero or sign change nearest to N on the left: k where D[k] is zero or differs in sign from
// D[k - 1]; -1 when a NaN or the window's start comes first.
int32_t LeftCrossing(const TDerivatives& D) {
    for (int32_t k = D.N; k >= 0; --k) {
        Extended d = D[k];
        if (std::isnan(d)) return -1;
        if (IsZero(d)) return k;
        if (k > 0) {
            Extended Before = D[k - 1];
            if (!std::isnan(Before) && Sign(d) != Sign(Before)) return k;
        }
    }
    return -1;
}

// The same on the right: k where D[k] is zero or differs in sign from D[k + 1].
int32_t RightCrossing(const TDerivatives& D) {
    for (int32_t k = D.N; k <= 2 * D.N; ++k) {
        Extended d = D[k];
        if (std::isnan(d)) return -1;
        if (IsZero(d)) return k;
        if (k < 2 * D.N) {
            Extended After = D[k + 1];
            if (!std::isnan(After) && Sign(d) != Sign(After)) return k;
        }
    }
    return -1;
}

void SetPeakAt(const TFloatArray& Wavelengths, const TFloatArray& Values, int32_t p, TPeak& Peak) {
    Peak.Wavelength = Wavelengths[p];
    Peak.Value = Values[p];
}

// Linear interpolation between pixels a and a + 1 at the fraction t.
void SetPeakBetween(const TFloatArray& Wavelengths, const TFloatArray& Values, int32_t a, Extended t,
                    TPeak& Peak) {
    Peak.Wavelength = static_cast<double>(Wavelengths[a] + t * (Extended(Wavelengths[a + 1]) - Wavelengths[a]));
    Peak.Value = static_cast<double>(Values[a] + t * (Extended(Values[a + 1]) - Values[a]));
}

// ---- Widths ----

// The pixels of a width measurement: lo the last pixel below XMin (or First), hi the first
// above XMax (or Last), peak the first highest pixel in between and level the crossing value.
struct TWidthWindow {
    Extended XMin, XMax;
    int32_t lo, hi, peak;
    Extended level;
};

TWidthWindow FindWidthWindow(const TFloatArray& Wavelengths, const TFloatArray& Values, int32_t First,
                             int32_t Last, Extended XMin, Extended XMax, Extended Level) {
    TWidthWindow w{XMin, XMax, First, Last, First, 0};
    if (w.XMin == 0 && w.XMax == 0) {
        w.XMin = Wavelengths[First];
        w.XMax = Wavelengths[Last];
    }
    Extended Maximum = -2147483647;
    for (int32_t i = First; i <= Last; ++i) {
        if (Wavelengths[i] < w.XMin) {
            w.lo = i;
        } else if (Wavelengths[i] > w.XMax) {
            w.hi = i;
            break;
        } else if (Values[i] > Maximum) {
            Maximum = Values[i];
            w.peak = i;
        }
    }
    w.level = Maximum * Level;
    return w;
}

// With l the last pixel below the level on the left and r the first on the right, both strictly
// inside the window, the edges are interpolated to the level; otherwise the width is the window.
void FinishWidth(const TFloatArray& Wavelengths, const TFloatArray& Values, const TWidthWindow& w, int32_t l,
                 int32_t r, double& FullWidth, double& LeftEdge, double& RightEdge) {
    if (r > l && w.lo < l && l < w.hi && 0 < r && r < w.hi) {
        Extended Left = Wavelengths[l] + (w.level - Values[l]) * (Extended(Wavelengths[l + 1]) - Wavelengths[l]) /
                                             (Extended(Values[l + 1]) - Values[l]);
        Extended Right = Wavelengths[r - 1] + (w.level - Values[r - 1]) *
                                                  (Extended(Wavelengths[r]) - Wavelengths[r - 1]) /
                                                  (Extended(Values[r]) - Values[r - 1]);
        LeftEdge = static_cast<double>(Left);
        RightEdge = static_cast<double>(Right);
        FullWidth = static_cast<double>(Right - Left);
    } else {
        FullWidth = static_cast<double>(w.XMax - w.XMin);
    }
}

}  // namespace

int32_t DerivativeHalfWindow(Extended Step) {
    Extended Quotient = HalfWindowSpan / Step;
    int64_t N = std::isfinite(Quotient) ? Round(Quotient) : MinHalfWindow;
    if (N < MinHalfWindow) N = MinHalfWindow;
    // No window holds more pixels than the arrays.
    if (N > MaxPixels) N = MaxPixels;
    if (N % 2 != 0) ++N;
    return static_cast<int32_t>(N);
}

Extended CalcDiff(const TFloatArray& Values, int32_t First, int32_t Last, int32_t N, int32_t i) {
    if (First < 0 || Last >= MaxPixels) return NoDiff;
    int64_t h = N / 2;
    if (i - h < First) h = int64_t(i) - First;
    if (i + h > Last) h = int64_t(Last) - i;
    if (h < 1) return NoDiff;
    Extended Sum = 0;
    for (int64_t j = -h; j <= h; ++j) Sum += static_cast<float>(j) * Values[i + j];
    return Sum;
}

bool InterpolateDifferential(const TFloatArray& Wavelengths, const TFloatArray& Values, uint16_t First,
                             uint16_t Last, TFMCRec& Rec) {
    const int32_t pk = Rec.Peak.Pixel;
    if (!InPixelRange(First) || !InPixelRange(Last) || !InPixelRange(pk)) return false;
    Extended Step;
    if (pk < Last)
        Step = Extended(Wavelengths[pk + 1]) - Wavelengths[pk];
    else if (pk > First)
        Step = Extended(Wavelengths[pk]) - Wavelengths[pk - 1];
    else
        return false;
    const int32_t N = DerivativeHalfWindow(Step);
    if (int32_t(Last) - int32_t(First) <= 3) return false;

    const TDerivatives D{Values, First, Last, N, pk};
    int32_t L = LeftCrossing(D), R = RightCrossing(D);
    if (L < 0 && R < 0) return false;
    // The crossing nearer to the peak pixel wins; the left one a tie.
    const bool UseRight = R >= 0 && (L < 0 || std::abs(R - N) < std::abs(L - N));

    if (UseRight) {
        int32_t p = pk + R - N;
        Extended d = D[R];
        if (IsZero(d))
            SetPeakAt(Wavelengths, Values, p, Rec.Peak);
        else
            SetPeakBetween(Wavelengths, Values, p, -d / (D[R + 1] - d), Rec.Peak);
    } else {
        int32_t p = pk + L - N;
        Extended d = D[L];
        if (IsZero(d)) {
            SetPeakAt(Wavelengths, Values, p, Rec.Peak);
        } else {
            Extended Before = D[L - 1];
            SetPeakBetween(Wavelengths, Values, p - 1, -Before / (d - Before), Rec.Peak);
        }
    }
    return true;
}

void GetWidth(const TFloatArray& Wavelengths, const TFloatArray& Values, int32_t First, int32_t Last,
              Extended XMin, Extended XMax, Extended Level, double& FullWidth, double& LeftEdge,
              double& RightEdge) {
    if (!InPixelRange(First) || !InPixelRange(Last)) {
        FullWidth = static_cast<double>(XMax - XMin);
        return;
    }
    TWidthWindow w = FindWidthWindow(Wavelengths, Values, First, Last, XMin, XMax, Level);
    // Outward from the peak, the first pixel below the level on either side.
    int32_t l = w.lo;
    for (int32_t i = w.peak; i >= w.lo; --i)
        if (Values[i] < w.level) {
            l = i;
            break;
        }
    int32_t r = w.hi;
    for (int32_t i = w.peak; i <= w.hi; ++i)
        if (Values[i] < w.level) {
            r = i;
            break;
        }
    FinishWidth(Wavelengths, Values, w, l, r, FullWidth, LeftEdge, RightEdge);
}

void GetWidthOuter(const TFloatArray& Wavelengths, const TFloatArray& Values, int32_t First, int32_t Last,
                   Extended XMin, Extended XMax, Extended Level, double& FullWidth, double& LeftEdge,
                   double& RightEdge) {
    if (!InPixelRange(First) || !InPixelRange(Last)) {
        FullWidth = static_cast<double>(XMax - XMin);
        return;
    }
    TWidthWindow w = FindWidthWindow(Wavelengths, Values, First, Last, XMin, XMax, Level);
    // Inward from the window's edges, the first pixel at or above the level on either side,
    // then one step back out.
    int32_t l = Last;
    for (int32_t i = w.lo; i <= Last; ++i)
        if (Values[i] >= w.level) {
            l = i;
            break;
        }
    if (l > 0) --l;
    int32_t r = l;
    for (int32_t i = w.hi; i >= l; --i)
        if (Values[i] >= w.level) {
            r = i;
            break;
        }
    ++r;
    FinishWidth(Wavelengths, Values, w, l, r, FullWidth, LeftEdge, RightEdge);
}

}  // namespace lumo
