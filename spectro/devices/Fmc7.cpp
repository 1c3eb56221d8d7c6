/*
 * Reduces a measured spectrum to colour and radiation figures, converts between chromaticity
 * systems, and answers questions about measurement units. Calculate makes one pass over a pixel
 * range with weights already laid out per pixel, then derives the coordinates and ratios from the
 * sums; the global Observer picks the weight column. The chromaticity conversions are independent
 * of it and of each other's state. The unit lookups share one constant table and first pass their
 * text through ConvertOldUnitTexts.
 */
#include "devices/Fmc7.h"

#include <cmath>

#include "base/zkDataUtil.h"
#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/Text.h"

namespace lumo {

// Read on each call of Calculate, so a change takes effect with the next calculation; results
// already computed are not updated.
uint8_t Observer = CIEStandardObserver1931;
TCRIMode CRIMode = criDIN6169;

// ---- Colour results ----

namespace {

// Lumens per watt at the photopic maximum and its scotopic counterpart.
constexpr double PhotopicEfficacy = 683.002;
constexpr double ScotopicEfficacy = 1700.05;

// Both ends belong to the range. 380 to 780 nm is also the span of the scotopic table.
bool InVisibleRange(Extended Nm) { return 380 <= Nm && Nm <= 780; }

// The weights of the observer setting; a value other than 1 reads the 2-degree weights.
int ObserverColumn() { return Observer == CIESTandardObserver1964 ? 1 : 0; }

}  // namespace

int32_t Calculate(const TFloatArray& Wavelengths, const TFloatArray& Values, const TCIE& Weights,
                  const TScotopicVLambda& Scotopic, uint16_t First, uint16_t Last, double Threshold,
                  TFMCRec& Rec) {
    // Only results are cleared. ColormetricStart and ColormetricStop in the same record are inputs
    // and must be set before the call.
    Rec.TriStimulus = {};
    Rec.ColorCoordinates = {};
    Rec.RadInt = Rec.PhotInt = Rec.ScotInt = Rec.VisRatio = 0;
    Rec.UVA = Rec.UVB = Rec.UVC = Rec.VIS = Rec.Spare = 0;
    Extended S = 0, SL = 0, Photo = 0;
    float Maximum = 0;
    int32_t PeakPixel = 0;

    // A First or Last beyond the arrays (a caller's "no pixels" wrapping to 65535, say) is an
    // empty range, not one cut to the last pixel.
    if (First <= Last && Last < MaxPixels) {
        const int Column = ObserverColumn();
        // The colorimetric window can only narrow the pixel range, never extend it. A stop of 0
        // means no upper limit, so the last pixel's wavelength applies.
        Extended Lo = std::max<Extended>(Wavelengths[First], Rec.ColormetricStart);
        Extended Hi = Rec.ColormetricStop == 0 ? Wavelengths[Last]
                                               : std::min<Extended>(Wavelengths[Last], Rec.ColormetricStop);
        for (int p = First; p <= Last; ++p) {
            Extended Nm = Wavelengths[p];
            float Value = Values[p];
            // Forward step; the last pixel takes its backward step, a single pixel none.
            Extended Step = p < Last      ? Extended(Wavelengths[p + 1]) - Wavelengths[p]
                            : Last > First ? Extended(Wavelengths[Last]) - Wavelengths[Last - 1]
                                           : 0;
            // For pixels at 500, 500.5 and 501.2 nm the steps are 0.5, 0.7 and 0.7 nm. A range of
            // one pixel has step 0, so its band sums and RadInt stay 0.
            Extended E = Value * Step;

            // The band sums are taken before the window test below, so they do not depend on
            // ColormetricStart and ColormetricStop. A pixel lying exactly on 280, 315 or 380 nm
            // counts in both adjoining bands.
            if (250 <= Nm && Nm <= 280) Rec.UVC += E;
            if (280 <= Nm && Nm <= 315) Rec.UVB += E;
            if (315 <= Nm && Nm <= 380) Rec.UVA += E;
            if (380 <= Nm && Nm <= 780) Rec.VIS += E;

            if (Nm < Lo || Nm > Hi) continue;
            Rec.RadInt += E;
            S += E;
            SL += E * Nm;
            // The strict comparison keeps the first of several equal maxima. Since Maximum starts
            // at 0, a window without positive values reports pixel 0 with value 0.
            if (Value > Maximum) {
                Maximum = Value;
                PeakPixel = p;
            }
            // The threshold keeps weak pixels out of the colour sums only; RadInt, the centroid
            // and the peak have already taken them.
            if (Value > Threshold && InVisibleRange(Nm)) {
                const TColorMatchTriple& W = Weights[p][Column];
                Rec.TriStimulus.X += Value * static_cast<Extended>(W.X);
                Rec.TriStimulus.Y += Value * static_cast<Extended>(W.Y);
                Rec.TriStimulus.Z += Value * static_cast<Extended>(W.Z);
                // Column 0 is used whatever the observer setting, so PhotInt stays tied to the
                // 2-degree curve while the tristimulus values follow Observer.
                Photo += Value * static_cast<Extended>(Weights[p][0].Y);
                Rec.ScotInt += Value * static_cast<Extended>(Scotopic[p]);
            }
        }
    }

    TTriStimulus& T = Rec.TriStimulus;
    double Sum = T.X + T.Y + T.Z;
    // Without a positive sum the divisions below are skipped and the coordinates keep the zeros
    // set at the start.
    if (Sum > 0) {
        TColorCoordinates& C = Rec.ColorCoordinates;
        C.x = T.X / Sum;
        C.y = T.Y / Sum;
        C.z = 1 - C.x - C.y;
        // Equal X, Y and Z of 1 give D = 19, hence u = 4/19 = 0.2105, v' = 9/19 = 0.4737 and v =
        // 6/19 = 0.3158.
        double D = T.X + 15 * T.Y + 3 * T.Z;
        C.u = 4 * T.X / D;
        C.vPrime = 9 * T.Y / D;
        C.v = 6 * T.Y / D;
        Rec.PhotInt = PhotopicEfficacy * static_cast<double>(Photo);
        Rec.ScotInt *= ScotopicEfficacy;
        // Has to come before the scaling of T below, because the ratio uses Y without the efficacy
        // factor.
        Rec.VisRatio = Rec.VIS == 0 ? 0 : 100 * T.Y / Rec.VIS;
        Rec.Spare = 0;
        T.X *= PhotopicEfficacy;
        T.Y *= PhotopicEfficacy;
        T.Z *= PhotopicEfficacy;
    }
    // -1 marks a spectrum without a centroid; it also avoids dividing by a zero sum.
    Rec.Centroid = S == 0 ? -1 : static_cast<double>(SL / S);
    Rec.Peak.Wavelength = Wavelengths[PeakPixel];
    Rec.Peak.Value = Maximum;
    Rec.Peak.Pixel = PeakPixel;
    return 0;
}

// ---- Chromaticity conversions ----

void XY2UV1960(Extended x, Extended y, Extended& u, Extended& v) {
    // The denominator is X + 15Y + 3Z expressed in x and y. For x = y = 1/3 it is 6.3333, giving u
    // = 0.2105 and v = 0.3158, as Calculate finds from equal X, Y and Z.
    Extended D = -2 * x + 12 * y + 3;
    u = 4 * x / D;
    v = 6 * y / D;
}

// u' equals the 1960 u, while v' is 1.5 times the 1960 v.
void XY2UV1976(Extended x, Extended y, Extended& uPrime, Extended& vPrime) {
    Extended D = -2 * x + 12 * y + 3;
    uPrime = 4 * x / D;
    vPrime = 9 * y / D;
}

int32_t XYToUV1976(Extended x, Extended y, Extended& uPrime, Extended& vPrime) {
    XY2UV1976(x, y, uPrime, vPrime);
    return 0;
}

void UV19762XY(Extended uPrime, Extended vPrime, Extended& x, Extended& y) {
    // The exact inverse of XY2UV1976: u' = 4/19 and v' = 9/19 give D = 324/19, and x and y both
    // return to 1/3.
    Extended D = 18 * uPrime - 48 * vPrime + 36;
    x = 27 * uPrime / D;
    y = 12 * vPrime / D;
}

// Zero counts as positive, so the result is never 0.
int32_t Sign(Extended x) { return x >= 0 ? 1 : -1; }

// ---- Emission units ----

namespace {

struct TUnitRow {
    const char* SpectralUnit;
    const char* IntegralUnit;
    const char* RadiometricName;
    const char* PhotometricUnit;
    const char* PhotometricName;
    double Factor;
};

// The squared sign is the single byte 0xB2.
constexpr TUnitRow FEmissionUnits[UnitTypeCount] = {
    {"Counts", "Counts", "Intensity", "", "", 1},
    {"Optical Power", "Optical Power", "Unknown", "photo", "Unknown", 1},
    {"W/nm", "W", "Radiant power", "lm", "Luminous flux", 1},
    {"W/(sr nm)", "W/sr", "Radiant intensity", "cd", "Luminous intensity", 1},
    {"W/(cm\xB2 sr nm)", "W/(cm\xB2 sr)", "Radiance", "cd/m\xB2", "Luminance", 10000},
    {"W/(m\xB2 sr nm)", "W/(m\xB2 sr)", "Radiance", "cd/m\xB2", "Luminance", 1},
    {"W/(cm\xB2 nm)", "W/cm\xB2", "Irradiance", "lx", "Illuminance", 10000},
    {"W/(m\xB2 nm)", "W/m\xB2", "Irradiance", "lx", "Illuminance", 1},
    {"nm", "nm", "Wavelength", "nm", "Wavelength", 1},
    {"Counts/ms", "Counts/ms", "Intensity", "", "", 1},
};
// The calibration units: the rows the factor and pendant lookups search.
constexpr int CalibrationUnitRows = 8;

}  // namespace

TUnit EmissionUnits(TUnitTypes Index) {
    // The check comes before the table access, so an index past the last row raises an error
    // instead of reading beyond the array.
    if (Index >= UnitTypeCount) throw ERangeError(Format("EmissionUnits: no unit row %d", {int32_t(Index)}));
    const TUnitRow& r = FEmissionUnits[Index];
    return {r.SpectralUnit, r.IntegralUnit, r.RadiometricName, r.PhotometricUnit, r.PhotometricName, r.Factor};
}

std::string GetUnitDescription(std::string_view UnitText) {
    std::string Text = ConvertOldUnitTexts(UnitText), Result;
    // All rows are searched and a later match replaces an earlier one. Within a row the
    // photometric unit is tried first: "lx" gives "Illuminance", while "W/nm" and "W" both give
    // "Radiant power".
    for (const TUnitRow& r : FEmissionUnits) {
        if (SameText(r.PhotometricUnit, Text))
            Result = r.PhotometricName;
        else if (SameText(r.SpectralUnit, Text) || SameText(r.IntegralUnit, Text))
            Result = r.RadiometricName;
    }
    return Result;
}

// Photometric units count per square metre, so the units per cm² carry 10000, the number of cm² in
// 1 m². Text that matches no calibration row yields 1, which leaves a value unchanged when
// multiplied.
Extended GetRadio2PhotoFactor(std::string_view UnitText) {
    std::string Text = ConvertOldUnitTexts(UnitText);
    Extended Result = 1.0;
    for (int i = 0; i < CalibrationUnitRows; ++i)
        if (SameText(FEmissionUnits[i].SpectralUnit, Text)) Result = FEmissionUnits[i].Factor;
    return Result;
}

std::string GetPhotoPendant(std::string_view UnitText) {
    std::string Text = ConvertOldUnitTexts(UnitText), Result;
    // Only spectral units are matched, so "W/nm" gives "lm" but the integral unit "W" gives an
    // empty string.
    for (int i = 0; i < CalibrationUnitRows; ++i)
        if (SameText(FEmissionUnits[i].SpectralUnit, Text)) Result = FEmissionUnits[i].PhotometricUnit;
    return Result;
}

std::string GetRadioPendant(std::string_view UnitText) {
    // The fallback is the caller's own text, not the converted one, so a unit without a matching
    // row comes back exactly as it was passed.
    std::string Text = ConvertOldUnitTexts(UnitText), Result(UnitText);
    for (int i = 0; i < CalibrationUnitRows; ++i)
        if (SameText(FEmissionUnits[i].SpectralUnit, Text)) Result = FEmissionUnits[i].IntegralUnit;
    return Result;
}

}  // namespace lumo
