#pragma once
// Colorimetry: the per-pixel colour-matching weights of a device, the colour results of one
// parameter set and the routine that computes them from a spectrum, the chromaticity
// conversions, and the emission-unit table with its lookups.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "devices/CommonTypes.h"
#include "devices/zkColTabs.h"
#include "rtl/Extended.h"

namespace lumo {

// [pixel][observer]: the colour-matching functions at the pixel's wavelength times the pixel's
// wavelength step, so that a sum of value × weight over pixels integrates over wavelength.
using TCIE = std::array<std::array<TColorMatchTriple, ObserverCount>, MaxPixels>;
// The scotopic luminous efficiency at each pixel's wavelength times the pixel's step.
using TScotopicVLambda = std::array<float, MaxPixels>;

struct TColorCoordinates {
    double x, y, z;  // CIE 1931
    double u;        // CIE 1960 u = CIE 1976 u'
    double vPrime;   // CIE 1976 v'
    double v;        // CIE 1960 v
};

struct TTriStimulus {
    double X, Y, Z;
};

struct TPeak {
    double Wavelength;  // nm
    double Value;
    int32_t Pixel;
};

struct TWidth {
    double LeftEdge, RightEdge, FullWidth;  // nm
};

struct TCRI {
    double Index, RefX, RefY, RefZ, TestX, TestY, TestZ;
};
using TCRIs = std::array<TCRI, 17>;

// The colour results of one parameter set.
struct TFMCRec {
    std::array<char, 17> Flags;
    TColorCoordinates ColorCoordinates;
    TTriStimulus TriStimulus;
    TPeak Peak;
    TWidth Width;
    double Centroid;  // nm, -1 when undefined
    double RadInt;
    double PhotInt;
    double Spare;
    double VisRatio;
    double UVC;  // band sums 250-280, 280-315, 315-380, 380-780 nm
    double UVB;
    double UVA;
    double VIS;
    double GamutIndex;
    double ColormetricStart;  // colorimetry window in nm; 0 = from the first pixel
    double ColormetricStop;   // 0 = up to the last pixel
    double CCT;
    int32_t CRIRefTemp;
    TCRIs CRIs;
    double DistanceFromPlanck;
    double ScotInt;
};

enum TCRIMode : uint8_t {
    criDIN6169 = 0,
    criCIE13_3_95 = 1,
};

// Process-wide settings: the observer of the tristimulus sums (0 = 2 degrees, 1 = 10 degrees)
// and the colour-rendering method.
extern uint8_t Observer;
extern TCRIMode CRIMode;

// Computes the chromaticity, tristimulus values, peak, centroid, radiometric, photometric and
// scotopic integrals and the band sums of Values over pixels First .. Last into Rec, within Rec's
// colorimetry window. Values not above Threshold are left out of the colour sums. A First or Last
// beyond the arrays makes the range empty. Always 0.
int32_t Calculate(const TFloatArray& Wavelengths, const TFloatArray& Values, const TCIE& Weights,
                  const TScotopicVLambda& Scotopic, uint16_t First, uint16_t Last, double Threshold,
                  TFMCRec& Rec);

// Chromaticity conversions.
void XY2UV1960(Extended x, Extended y, Extended& u, Extended& v);
void XY2UV1976(Extended x, Extended y, Extended& uPrime, Extended& vPrime);
int32_t XYToUV1976(Extended x, Extended y, Extended& uPrime, Extended& vPrime);
void UV19762XY(Extended uPrime, Extended vPrime, Extended& x, Extended& y);

// 1 for x >= 0 (zero included), -1 otherwise, NaN included.
int32_t Sign(Extended x);

// ---- Emission units ----

// One row of the emission-unit table: a spectral calibration unit, its integrated radiometric
// unit and the matching photometric unit, the names of both quantities, and the factor that
// turns the photometric integral into the photometric unit.
struct TUnit {
    std::string SpectralUnit;
    std::string IntegralUnit;
    std::string RadiometricName;
    std::string PhotometricUnit;
    std::string PhotometricName;
    double Factor;
};
using TUnitTypes = uint8_t;  // row 0 .. 9
inline constexpr int UnitTypeCount = 10;

// A copy of row Index; ERangeError for an index beyond the table.
TUnit EmissionUnits(TUnitTypes Index);
// Lookups by unit text. Older unit texts are converted first; texts compare without regard to
// ASCII case; the last matching row wins.
std::string GetUnitDescription(std::string_view UnitText);
Extended GetRadio2PhotoFactor(std::string_view UnitText);
std::string GetPhotoPendant(std::string_view UnitText);
std::string GetRadioPendant(std::string_view UnitText);

}  // namespace lumo
