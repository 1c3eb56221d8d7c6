#include "colour/Fmc7ColourRendering.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "colour/zkColTabs.h"

namespace lumo {

namespace {

constexpr Extended CCTMin = 1800, CCTMax = 25000;  // K
// A window limit this close to 0 leaves that side open.
constexpr Extended OpenLimit = 1e-12L;
constexpr float VisibleFirst = 380, VisibleLast = 780;  // nm
// The CIE 13.3 reference is daylight from this temperature on, Planck's radiator below it.
constexpr int32_t DaylightFrom = 5000;  // K
// Test colours 1 .. 8 give the general index and the gamut.
constexpr int GeneralColours = 8;

struct TTri {
    Extended X, Y, Z;
};
// The sums of one test colour over a spectrum: the colour's and the illuminant's (white's).
struct TColourSums {
    TTri Colour, White;
};
// Indexed by test colour 1 .. 16; entry 0 is unused.
using TRes = std::array<TColourSums, TestColourCount + 1>;

struct TUV {
    Extended u, v;
};
// Chromatic-adaptation coefficients of a chromaticity.
struct TCD {
    Extended c, d;
};
struct TUVW {
    Extended U, V, W;
};

bool Finite(std::initializer_list<Extended> Values) {
    return std::all_of(Values.begin(), Values.end(), [](Extended x) { return std::isfinite(x); });
}
bool Finite(const TTri& t) { return Finite({t.X, t.Y, t.Z}); }
bool Finite(const TUV& p) { return Finite({p.u, p.v}); }
bool Finite(const TCD& k) { return Finite({k.c, k.d}); }
bool Finite(const TUVW& s) { return Finite({s.U, s.V, s.W}); }

// CIE 1960 chromaticity of a sum.
TUV XYZ2UV(const TTri& t) {
    Extended D = t.X + 15 * t.Y + 3 * t.Z;
    return {4 * t.X / D, 6 * t.Y / D};
}

TCD Coefficients(const TUV& p) {
    return {(4 - p.u - 10 * p.v) / p.v, (1.708L * p.v + 0.404L - 1.481L * p.u) / p.v};
}

// Chromaticity of a colour (coefficients Colour under the source Source) adapted to the
// reference white Ref.
TUV Adapt(const TCD& Ref, const TCD& Colour, const TCD& Source) {
    Extended c = Ref.c * Colour.c / Source.c;
    Extended d = Ref.d * Colour.d / Source.d;
    Extended Denominator = 16.518L + 1.481L * c - d;
    return {(10.872L + 0.404L * c - 4 * d) / Denominator, 5.520L / Denominator};
}

// CIE 1964 U*, V*, W* of a colour whose sum is Y under an illuminant whose sum is YWhite. The
// reflectances are in thousandths, so a white colour has a lightness of 100. A power, not a
// cube root, so that a negative ratio fails.
TUVW UVWStar(Extended Y, Extended YWhite, const TUV& Colour, const TUV& White) {
    Extended W = 25 * std::pow(Y / (10 * YWhite), 1.0L / 3) - 17;
    return {13 * W * (Colour.u - White.u), 13 * W * (Colour.v - White.v), W};
}

Extended RenderingIndex(const TUVW& Ref, const TUVW& Test) {
    Extended dU = Ref.U - Test.U, dV = Ref.V - Test.V, dW = Ref.W - Test.W;
    return 100 - 4.6L * std::sqrt(dU * dU + dV * dV + dW * dW);
}

// Test colour 16 is always evaluated on the 10-degree observer, the others on the 2-degree one.
int ObserverOf(int Colour) { return Colour == 16 ? CIESTandardObserver1964 : CIEStandardObserver1931; }

bool InPixelRange(int32_t i) { return 0 <= i && i < MaxPixels; }

void ClearCRIs(TFMCRec& Rec) { Rec.CRIs = {}; }

void SetTri(double& X, double& Y, double& Z, const TTri& t) {
    X = static_cast<double>(t.X);
    Y = static_cast<double>(t.Y);
    Z = static_cast<double>(t.Z);
}

// The refusals both methods share. Clears every TCRI first.
bool Admit(uint16_t First, uint16_t Last, TFMCRec& Rec) {
    ClearCRIs(Rec);
    // A NaN would pass both comparisons.
    if (!std::isfinite(Rec.CCT) || Rec.CCT < CCTMin || Rec.CCT > CCTMax) return false;
    if (Rec.TriStimulus.X == 0 || Rec.TriStimulus.Y == 0) return false;
    return InPixelRange(First) && InPixelRange(Last);
}

struct TCRIWindow {
    float Lo, Hi;
};

// The record's colorimetry window within the pixels' wavelengths, cut to 380 .. 780 nm.
TCRIWindow CRIWindow(const TFloatArray& Wavelengths, uint16_t First, uint16_t Last, const TFMCRec& Rec) {
    Extended Lo = Wavelengths[First], Hi = Wavelengths[Last];
    if (std::fabs(Rec.ColormetricStart) > OpenLimit) Lo = std::max<Extended>(Rec.ColormetricStart, Lo);
    if (std::fabs(Rec.ColormetricStop) > OpenLimit) Hi = std::min<Extended>(Rec.ColormetricStop, Hi);
    return {std::max(static_cast<float>(Lo), VisibleFirst), std::min(static_cast<float>(Hi), VisibleLast)};
}

// Reflectance of a test colour in thousandths at a wavelength of 380 .. 780 nm, interpolated
// between the 1-nm table values and extrapolated past 780 nm from the last two.
Extended Reflectance(const TTestColourRow& Row, Extended Nm) {
    int n = static_cast<int>(Trunc(Nm));
    Extended f = Nm - n;
    Extended R = n < TTestColourRow::Hi ? Row[n] + (Row[n + 1] - Row[n]) * f
                                        : Row[n] + (Row[n] - Row[n - 1]) * f;
    return R / 10;
}

// The colour and illuminant sums of every test colour over the spectrum S (CalcPrev).
void CalcPrev(const TFloatArray& Wavelengths, const TCIE& Weights, uint16_t First, uint16_t Last,
              const TCRIWindow& Window, const TFloatArray& S, TRes& Sums) {
    Sums = {};
    for (int c = 1; c <= TestColourCount; ++c) {
        const int Obs = ObserverOf(c);
        const TTestColourRow& Row = TestFarbe[c];
        TColourSums& Sum = Sums[c];
        for (int p = First; p <= Last; ++p) {
            float Nm = Wavelengths[p];
            if (!(Window.Lo <= Nm && Nm <= Window.Hi)) continue;
            Extended R = Reflectance(Row, Nm);
            const TColorMatchTriple& w = Weights[p][Obs];
            Extended X = Extended(w.X) * S[p], Y = Extended(w.Y) * S[p], Z = Extended(w.Z) * S[p];
            Sum.Colour.X += X * R;
            Sum.Colour.Y += Y * R;
            Sum.Colour.Z += Z * R;
            Sum.White.X += X;
            Sum.White.Y += Y;
            Sum.White.Z += Z;
        }
    }
}

// One test colour under the measured source: its chromaticity (for the gamut) and its U*, V*,
// W* after adaptation to the reference white.
struct TMeasured {
    TUV Colour;
    TUVW Star;
    bool Finite;
};

TMeasured MeasuredSide(const TColourSums& Sums, const TUV& RefWhite, const TCD& RefCD) {
    TMeasured m;
    m.Colour = XYZ2UV(Sums.Colour);
    TUV Source = XYZ2UV(Sums.White);
    TCD SourceCD = Coefficients(Source), ColourCD = Coefficients(m.Colour);
    TUV Adapted = Adapt(RefCD, ColourCD, SourceCD);
    m.Star = UVWStar(Sums.Colour.Y, Sums.White.Y, Adapted, RefWhite);
    m.Finite = Finite(Sums.Colour) && Finite(Sums.White) && Finite(m.Colour) && Finite(Source) &&
               Finite(SourceCD) && Finite(ColourCD) && Finite(Adapted) && Finite(m.Star);
    return m;
}

using TGamut = std::array<TUV, GeneralColours>;

// Stores the general index Ra and the gamut value (100 × the signed area of the polygon of
// test colours 1 .. 8 / 0.005, positive counter-clockwise). False when either is not finite.
bool Finish(const TGamut& P, TFMCRec& Rec) {
    Extended Ra = 0;
    for (int c = 1; c <= GeneralColours; ++c) Ra += Rec.CRIs[c].Index / Extended(GeneralColours);
    Extended Area = 0;
    for (int i = 1; i < GeneralColours - 1; ++i) {
        const TUV &A = P[0], &B = P[i], &C = P[i + 1];
        Area += ((B.u * C.v - B.v * C.u) + (A.u * B.v - A.v * B.u) + (A.v * C.u - A.u * C.v)) / 2;
    }
    Extended Gamut = Area * 100 / 0.005L;
    if (!Finite({Ra, Gamut})) return false;
    Rec.CRIs[0].Index = static_cast<double>(Ra);
    Rec.GamutIndex = static_cast<double>(Gamut);
    return true;
}

bool Fail(TFMCRec& Rec) {
    ClearCRIs(Rec);
    return false;
}

// Daylight-locus factors M1, M2 of a correlated colour temperature.
void DaylightFactors(Extended T, Extended& M1, Extended& M2) {
    Extended T2 = T * T, T3 = T2 * T;
    Extended xD = T < 7000 ? -4.607e9L / T3 + 2.9678e6L / T2 + 0.09911e3L / T + 0.244063L
                           : -2.0064e9L / T3 + 1.9018e6L / T2 + 0.24748e3L / T + 0.23704L;
    Extended yD = -3.0L * xD * xD + 2.87L * xD - 0.275L;
    Extended M = 0.0241L + 0.2562L * xD - 0.7341L * yD;
    M1 = (-1.3515L - 1.7703L * xD + 5.9114L * yD) / M;
    M2 = (0.0300L - 31.4424L * xD + 30.0717L * yD) / M;
}

constexpr int DaylightRows = static_cast<int>(std::tuple_size_v<TDaylightComponentsTable>);
constexpr Extended DaylightFirstNm = 300, DaylightStepNm = 5;

}  // namespace

Extended Interpolation(const TFPointArray& Points, Extended X) {
    const TFPoint &P0 = Points[0], &P1 = Points[1], &P2 = Points[2];
    Extended a1 = (P1.Y - P0.Y) / (P1.X - P0.X);
    Extended a2 = ((P2.Y - P1.Y) / (P2.X - P1.X) - a1) / (P2.X - P0.X);
    return P0.Y + (X - P0.X) * (a1 + (X - P1.X) * a2);
}

void GenerateBlackbody(const TFloatArray& Wavelengths, uint16_t First, uint16_t Last, Extended T,
                       TFloatArray& Spectrum) {
    Spectrum.fill(0);
    if (!InPixelRange(First) || !InPixelRange(Last)) return;
    for (int p = First; p <= Last; ++p) {
        Extended Metres = Wavelengths[p] * 1e-9L;
        Spectrum[p] = static_cast<float>(3.74183e-16L * std::pow(Metres, -5) /
                                         (std::exp(0.014388L / (Metres * T)) - 1));
    }
}

void GenerateDaylight(const TFloatArray& Wavelengths, uint16_t First, uint16_t Last, float Lo, float Hi,
                      Extended T, TFloatArray& Spectrum) {
    Spectrum.fill(0);
    if (!InPixelRange(First) || !InPixelRange(Last)) return;
    Extended M1, M2;
    DaylightFactors(T, M1, M2);
    for (int p = First; p <= Last; ++p) {
        float Nm = Wavelengths[p];
        if (!(Lo <= Nm && Nm <= Hi)) continue;
        // The quadratic through the table rows j - 1, j, j + 1.
        int64_t j = Div(Round(Nm - DaylightFirstNm), 5);
        if (j < 1 || j > DaylightRows - 2) continue;
        auto Component = [&](float TDaylightComponents::*Field) {
            TFPointArray Points;
            for (int r = 0; r < 3; ++r) {
                int64_t Row = j - 1 + r;
                Points[r] = {DaylightFirstNm + DaylightStepNm * Row, DaylightComponents[Row].*Field};
            }
            return Interpolation(Points, Nm);
        };
        Spectrum[p] = static_cast<float>(Component(&TDaylightComponents::S0) +
                                         M1 * Component(&TDaylightComponents::S1) +
                                         M2 * Component(&TDaylightComponents::S2));
    }
}

bool CalculateCRI(const TFloatArray& Wavelengths, const TFloatArray& Values, const TCIE& Weights,
                  uint16_t First, uint16_t Last, TFMCRec& Rec) {
    if (CRIMode == criCIE13_3_95) return CalculateCRI_CIE13_3(Wavelengths, Values, Weights, First, Last, Rec);
    return CalculateCRI_DIN6169(Wavelengths, Values, Weights, First, Last, Rec);
}

bool CalculateCRI_CIE13_3(const TFloatArray& Wavelengths, const TFloatArray& Values, const TCIE& Weights,
                          uint16_t First, uint16_t Last, TFMCRec& Rec) {
    if (!Admit(First, Last, Rec)) return false;
    const TCRIWindow Window = CRIWindow(Wavelengths, First, Last, Rec);

    Rec.CRIRefTemp = static_cast<int32_t>(Round(Rec.CCT));
    const int32_t T = Rec.CRIRefTemp;
    TFloatArray Reference;
    if (T >= DaylightFrom)
        GenerateDaylight(Wavelengths, First, Last, Window.Lo, Window.Hi, T, Reference);
    else
        GenerateBlackbody(Wavelengths, First, Last, T, Reference);

    TRes RefSums, TestSums;
    CalcPrev(Wavelengths, Weights, First, Last, Window, Reference, RefSums);
    CalcPrev(Wavelengths, Weights, First, Last, Window, Values, TestSums);

    TGamut Gamut;
    for (int c = 1; c <= TestColourCount; ++c) {
        TCRI& Entry = Rec.CRIs[c];
        const TColourSums& Ref = RefSums[c];
        TUV RefColour = XYZ2UV(Ref.Colour), RefWhite = XYZ2UV(Ref.White);
        TCD RefCD = Coefficients(RefWhite);
        TUVW RefStar = UVWStar(Ref.Colour.Y, Ref.White.Y, RefColour, RefWhite);
        if (!(Finite(Ref.Colour) && Finite(Ref.White) && Finite(RefColour) && Finite(RefWhite) &&
              Finite(RefCD) && Finite(RefStar)))
            return Fail(Rec);
        SetTri(Entry.RefX, Entry.RefY, Entry.RefZ, Ref.Colour);
        if (c == 1) SetTri(Rec.CRIs[0].RefX, Rec.CRIs[0].RefY, Rec.CRIs[0].RefZ, Ref.White);

        const TColourSums& Test = TestSums[c];
        TMeasured m = MeasuredSide(Test, RefWhite, RefCD);
        if (!m.Finite) return Fail(Rec);
        if (c <= GeneralColours) Gamut[c - 1] = m.Colour;
        SetTri(Entry.TestX, Entry.TestY, Entry.TestZ, Test.Colour);
        if (c == 1) SetTri(Rec.CRIs[0].TestX, Rec.CRIs[0].TestY, Rec.CRIs[0].TestZ, Test.White);

        Extended Rc = RenderingIndex(RefStar, m.Star);
        Entry.Index = std::isfinite(Rc) ? static_cast<double>(Rc) : 0;
    }
    if (!Finish(Gamut, Rec)) return Fail(Rec);
    return true;
}

bool CalculateCRI_DIN6169(const TFloatArray& Wavelengths, const TFloatArray& Values, const TCIE& Weights,
                          uint16_t First, uint16_t Last, TFMCRec& Rec) {
    if (!Admit(First, Last, Rec)) return false;
    const TCRIWindow Window = CRIWindow(Wavelengths, First, Last, Rec);

    // The nearest tabulated temperature; a tie takes the warmer row.
    int Row = RefTempFeld.Lo;
    while (Row < RefTempFeld.Hi && RefTempFeld[Row].T <= Rec.CCT) ++Row;
    if (Row > RefTempFeld.Lo && RefTempFeld[Row].T - Rec.CCT > Rec.CCT - RefTempFeld[Row - 1].T) --Row;
    Rec.CRIRefTemp = RefTempFeld[Row].T;
    const TUV RefWhite{RefTempFeld[Row].u / 10000.0L, RefTempFeld[Row].v / 10000.0L};
    const TCD RefCD{RefKonstFeld[Row].c / 10000.0L, RefKonstFeld[Row].d / 10000.0L};

    TRes TestSums;
    CalcPrev(Wavelengths, Weights, First, Last, Window, Values, TestSums);

    bool AllColours = true;
    TGamut Gamut;
    for (int c = 1; c <= TestColourCount; ++c) {
        TCRI& Entry = Rec.CRIs[c];
        const TColourSums& Test = TestSums[c];
        TMeasured m = MeasuredSide(Test, RefWhite, RefCD);
        if (!m.Finite) return Fail(Rec);
        if (c <= GeneralColours) Gamut[c - 1] = m.Colour;

        const TUVW RefStar{URIField[Row][c] / 100.0L, VRIField[Row][c] / 100.0L, WRIField[Row][c] / 100.0L};
        Extended Rc = RenderingIndex(RefStar, m.Star);
        if (!std::isfinite(Rc)) {
            AllColours = false;
            continue;
        }
        Entry.Index = static_cast<double>(Rc);
        SetTri(Entry.TestX, Entry.TestY, Entry.TestZ, Test.Colour);
        if (c == 1) SetTri(Rec.CRIs[0].TestX, Rec.CRIs[0].TestY, Rec.CRIs[0].TestZ, Test.White);
        SetTri(Entry.RefX, Entry.RefY, Entry.RefZ,
               {RefStar.U - m.Star.U, RefStar.V - m.Star.V, RefStar.W - m.Star.W});
    }
    if (!Finish(Gamut, Rec)) return Fail(Rec);
    return AllColours;
}

}  // namespace lumo
