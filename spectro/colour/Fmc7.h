#pragma once
// Colorimetry: the per-pixel colour-matching weights of a device, the colour results of one
// parameter set and the routine that computes them from a spectrum, the chromaticity
// conversions, the read-only colour-table nodes, and the emission-unit table with its lookups.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/zkData.h"
#include "colour/ColourTypes.h"
#include "colour/zkColTabs.h"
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

// Fills the weights of pixels 0 .. Count - 1 (at most MaxPixels) from the colour-table nodes.
// Pixel p's step is its wavelength less that of pixel p - 1, so pixel 0 weighs nothing. Always 0.
int32_t ResampleXYZ(const TFloatArray& Wavelengths, TCIE& Weights, TScotopicVLambda& Scotopic, int32_t Count);

// Whether a pixel of First .. Last has its wavelength within Rec's colorimetry window, the window
// that Calculate sums over: from the larger of pixel First's wavelength and the start to the
// smaller of pixel Last's and the stop (0: pixel Last's). A reversed window or one beside the
// pixels' wavelengths holds none; so does a range beyond the arrays.
bool WindowHoldsPixel(const TFloatArray& Wavelengths, uint16_t First, uint16_t Last, const TFMCRec& Rec);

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

// ---- Colour-table nodes ----

// A read-only node over one colour-matching function of the colour table: column X is
// 360 + X nm (at most 830), one row. It holds no cells; writes store nothing.
class TXYZData : public TZkDataNode {
public:
    static TZkDataNodeClass StaticClass();
    TZkDataNodeClass ClassType() const override { return StaticClass(); }

    // Component 0, 1, 2 = x̄, ȳ, z̄; ObserverIndex 0 = 2 degrees, 1 = 10 degrees.
    static TXYZData* Create(const std::string& Name, TZkDataNode* Owner, uint8_t Component,
                            uint8_t ObserverIndex, TZkDataNodeAttributes Attributes);

    // A negative column reads the first row of the table.
    Extended GetExtended(int32_t X, int32_t Y) const override;
    Extended GetX(int32_t Index) const override;
    // Records the dimensions; allocates nothing.
    bool ChangeStruct(int32_t XDim, int32_t YDim, TZkDataType DataType) override;

    uint8_t Component = 0;
    uint8_t ObserverIndex = 0;

protected:
    TXYZData() = default;
};

// The same over the scotopic luminous efficiency: column X is 380 + X nm (at most 780).
class TVLambdaScotopicData : public TZkDataNode {
public:
    static TZkDataNodeClass StaticClass();
    TZkDataNodeClass ClassType() const override { return StaticClass(); }

    static TVLambdaScotopicData* Create(const std::string& Name, TZkDataNode* Owner,
                                        TZkDataNodeAttributes Attributes);

    Extended GetExtended(int32_t X, int32_t Y) const override;
    Extended GetX(int32_t Index) const override;
    bool ChangeStruct(int32_t XDim, int32_t YDim, TZkDataType DataType) override;

protected:
    TVLambdaScotopicData() = default;
};

// The table nodes "X2Tab", "Y2Tab", "Z2Tab", "X10Tab", "Y10Tab", "Z10Tab" and
// "VLambdaScotopicTab": no owner, attributes [dnaSystem], outside the MainRoot tree. They exist
// while the library is initialised.
extern TXYZData* X2Data;
extern TXYZData* Y2Data;
extern TXYZData* Z2Data;
extern TXYZData* X10Data;
extern TXYZData* Y10Data;
extern TXYZData* Z10Data;
extern TVLambdaScotopicData* VLambdaScotopicData;

// Library start-up step: creates the seven table nodes in the order above. Shut-down frees them
// in the same order.
void InitializeFmc7();
void FinalizeFmc7() noexcept;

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
