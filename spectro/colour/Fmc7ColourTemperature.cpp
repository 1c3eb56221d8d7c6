#include "colour/Fmc7ColourTemperature.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "colour/Fmc7.h"
#include "colour/zkColTabs.h"

namespace lumo {

namespace {

// The Planckian-locus and spectral-locus column of the observer setting; a value other than 1
// reads the 2-degree columns.
int ObserverColumn() { return Observer == CIESTandardObserver1964 ? 1 : 0; }

// ---- Correlated colour temperature ----

// The CCT is a hair below the interpolated temperature along the chord.
constexpr Extended CCTFactor = 0.999908L;
constexpr int LastPlanckRow = static_cast<int>(std::tuple_size_v<TPlankXYDBL>) - 1;

struct TUVPoint {
    Extended u, v;
};

TUVPoint PlanckRowUV(int Row, int Column) {
    TUVPoint P;
    XY2UV1960(PlankXY[Row].XY[Column].x, PlankXY[Row].XY[Column].y, P.u, P.v);
    return P;
}

Extended SquaredDistance(const TUVPoint& A, const TUVPoint& B) {
    return (A.u - B.u) * (A.u - B.u) + (A.v - B.v) * (A.v - B.v);
}

// The table row nearest to P (the lowest row of equal distances) and the side of the locus P
// lies on: 1 at or above that row's v, -1 below. A NaN point is nearest to row 0.
int IMinumum(const TUVPoint& P, int Column, int32_t& Side) {
    Extended Best = 10;
    int Index = 0;
    for (int i = 0; i <= LastPlanckRow; ++i) {
        TUVPoint Row = PlanckRowUV(i, Column);
        Extended d = SquaredDistance(Row, P);
        if (d < Best) {
            Index = i;
            Side = Sign(P.v - Row.v);
            Best = d;
        }
    }
    return Index;
}

// ---- Dominant wavelength ----

constexpr int LocusFirstNm = 360;
constexpr int LocusLastNm = 830;
// The purples lie between the hues of these two wavelengths.
constexpr int PurpleRedNm = 700;
constexpr int PurpleBlueNm = 360;

// A whole wavelength from a rounded one, clamped to the locus so that an undefined rounding
// (NaN) still names a locus point.
int32_t LocusNm(int64_t nm) { return static_cast<int32_t>(std::clamp<int64_t>(nm, LocusFirstNm, LocusLastNm)); }

struct TLocusXY {
    float x, y;
};

TLocusXY LocusXY(int32_t nm) {
    const TColorMatchTriple& W = CIE[LocusNm(nm)][ObserverColumn()];
    float Sum = W.X + W.Y + W.Z;
    return {W.X / Sum, W.Y / Sum};
}

// Bisection over the locus hue: eleven moves from 595 nm of 117.5, 58.7, ... 0.1 nm, towards
// longer wavelengths while Angle is at most the hue of the rounded (ties to even) wavelength.
Extended BisectLocusHue(Extended Angle, Extended xw, Extended yw) {
    int Step = 2350;
    Extended wl = 595.0L;
    for (;;) {
        Step /= 2;
        if (Step == 0) break;
        Extended t = Nm2Degree(LocusNm(Round(wl)), xw, yw);
        if (Angle <= t)
            wl += Step / 10.0L;
        else
            wl -= Step / 10.0L;
    }
    return wl;
}

// Excitation purity of (x, y) about (xw, yw) for the (signed) Wavelength between the locus
// points L and L + 1; s < 0 measures a purple against the 360-830 nm purple line.
Extended ExcitationPurity(Extended x, Extended y, Extended xw, Extended yw, int32_t s, int32_t L,
                          Extended Wavelength) {
    Extended W = std::fabs(Wavelength);
    Extended Purity;
    if (y == yw && x == xw) {
        Purity = 0;
    } else if (y == yw) {
        Extended xd = Nm2X(L + 1) + ((L + 1) - W) * (Nm2X(L) - Nm2X(L + 1));
        Purity = std::fabs((x - xw) / (xd - xw));
    } else if (s > 0) {
        Extended yd = Nm2Y(L + 1) + ((L + 1) - W) * (Nm2Y(L) - Nm2Y(L + 1));
        Purity = std::fabs((y - yw) / (yd - yw));
    } else {
        Extended x360 = Nm2X(LocusFirstNm), y360 = Nm2Y(LocusFirstNm);
        Extended x830 = Nm2X(LocusLastNm), y830 = Nm2Y(LocusLastNm);
        Extended m1 = (x830 - x360) / (y830 - y360);
        Extended m2 = (x - xw) / (y - yw);
        // The y where the line from the white point through the sample meets the purple line.
        Extended yp = (m1 * y360 - m2 * yw + xw - x360) / (m1 - m2);
        Purity = std::fabs((y - yw) / (yp - yw));
    }
    return Purity > 1 ? 1 : Purity;
}

}  // namespace

Extended XYToCCT(Extended x, Extended y, Extended& Distance) {
    Distance = 0;
    const int Column = ObserverColumn();
    TUVPoint P;
    XY2UV1960(x, y, P.u, P.v);
    int32_t Side = 1;
    int Index = IMinumum(P, Column, Side);
    if (Index <= 0 || Index >= LastPlanckRow) return 0;

    // P's foot point on the chord between the neighbouring rows gives both results.
    TUVPoint P1 = PlanckRowUV(Index - 1, Column), P2 = PlanckRowUV(Index + 1, Column);
    Extended T1 = PlankXY[Index - 1].T, T2 = PlankXY[Index + 1].T;
    Extended d12 = std::sqrt(SquaredDistance(P1, P2));
    Extended d1sq = SquaredDistance(P1, P), d2sq = SquaredDistance(P2, P);
    Extended a = (d12 * d12 + d1sq - d2sq) / (2 * d12);
    // A point on the chord can round to a slightly negative square.
    Extended h = d1sq - a * a;
    Distance = h > 0 ? Side * std::sqrt(h) : 0;
    return (T1 + (T2 - T1) * a / d12) * CCTFactor;
}

Extended XY2Degree(Extended x, Extended y, Extended x0, Extended y0) {
    Extended dx = x - x0, dy = y - y0;
    if (dx == 0) return 90 * Sign(dy);
    Extended Angle = std::atan(dy / dx) * 180 / std::numbers::pi_v<Extended>;
    return dx < 0 ? Angle + 180 : Angle;
}

Extended Nm2X(int32_t nm) { return LocusXY(nm).x; }
Extended Nm2Y(int32_t nm) { return LocusXY(nm).y; }

Extended Nm2Degree(int32_t nm, Extended x0, Extended y0) {
    TLocusXY P = LocusXY(nm);
    return XY2Degree(P.x, P.y, x0, y0);
}

int32_t GetInDegree(Extended& Angle, Extended x, Extended y, Extended x0, Extended y0) {
    Angle = XY2Degree(x, y, x0, y0);
    if (Angle < Nm2Degree(PurpleRedNm, x0, y0)) {
        Angle += 180;
        return -1;
    }
    if (Angle > Nm2Degree(PurpleBlueNm, x0, y0)) {
        Angle -= 180;
        return -1;
    }
    return 1;
}

int32_t XYToDominantWavelength(Extended x, Extended y, Extended xw, Extended yw, Extended& Wavelength,
                               Extended& Purity) {
    Wavelength = -1;
    Purity = -1;
    if (xw == 0) xw = 1.0L / 3;
    if (yw == 0) yw = 1.0L / 3;

    Extended Angle;
    int32_t s = GetInDegree(Angle, x, y, xw, yw);
    Extended wl = BisectLocusHue(Angle, xw, yw);

    // The whole wavelengths n and n - k bracket the hue; L is the shorter of them.
    int32_t n = LocusNm(Trunc(wl + 0.5L));
    int32_t k = Sign(Angle - Nm2Degree(n, xw, yw));
    int32_t L = std::min(n, n - k);
    Extended tL = Nm2Degree(L, xw, yw), tL1 = Nm2Degree(L + 1, xw, yw);
    // Above about 700 nm neighbouring locus points can share their chromaticity.
    Wavelength = tL == tL1 ? s * Extended(L) : s * (L + (tL - Angle) / (tL - tL1));

    Purity = ExcitationPurity(x, y, xw, yw, s, L, Wavelength);
    return 0;
}

}  // namespace lumo
