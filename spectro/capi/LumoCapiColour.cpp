// Colour: the colour results of the current parameter set's spectrum (colorimetry, colour
// temperature, colour rendering, peak widths), the getters of the colour record, the observer
// switch and the dominant wavelength of a chromaticity.
#include <algorithm>

#include "capi/LumoCapi.h"
#include "colour/Fmc7ColourRendering.h"
#include "colour/Fmc7ColourTemperature.h"
#include "colour/Fmc7PeakWidth.h"
#include "devices/CommonTypes.h"
#include "rtl/Format.h"

using namespace lumo;
using namespace lumo::capi;

namespace {

// The pixels the colour results cover: the visible ones, cut to the arrays (a range past them
// would count as empty).
struct TPixelRange {
    // Both ends are inclusive, so a range of one pixel has First equal to Last, and an empty one
    // has Last below First.
    int32_t First, Last;
};
TPixelRange ColourPixels(const TLumoHardwarePrim& D, int32_t MinVisible = 0) {
    const int32_t Visible = std::max<int32_t>(D.VisiblePixels, MinVisible);
    return {D.DeadPixels, std::min<int32_t>(D.DeadPixels + Visible - 1, MaxPixels - 1)};
}

// Fills the current set's colour record in a fixed order: integrals first, then the window check,
// then the photometric scaling, and last the differential. When the window check throws, the
// record already holds Calculate's zeros, unscaled, and the differential step has not run.
int32_t ColorMetric(TLumoHardwarePrim& D) {
    TFMCRec& Rec = D.CurrentSet->FMC;
    // With the skip level off, the threshold lies far below any finite float, so no finite data
    // value can fall under it.
    const double Threshold = D.SkipLevelEnabled ? D.SkipLevel : -1.7e308;
    const TPixelRange R = ColourPixels(D);
    // R keeps the signed bounds because the check further down compares them. With no dead and no
    // visible pixels Last is -1 there, which reads as reversed, while the cast value is 65535.
    const auto First = static_cast<uint16_t>(R.First);
    const auto Last = static_cast<uint16_t>(R.Last);
    const int32_t Result = Calculate(D.XArray, D.CurrentSet->Data, D.CIEWeights, D.ScotopicVLambda, First, Last,
                                     Threshold, Rec);
    // These two belong to the previous spectrum's x and y. They stay 0 until lumoGetCCT derives
    // them from the new coordinates.
    Rec.CCT = 0.0;
    Rec.DistanceFromPlanck = 0.0;
    // A window that holds no pixel (reversed, or beside the sensor's wavelengths) leaves x, y,
    // the integrals and the peak 0, which is no result: the call says so. A device without
    // pixels yet (a new demo) keeps its 0.
    if (D.GetPixels() > 0 && R.First <= R.Last && !WindowHoldsPixel(D.XArray, First, Last, Rec))
        throw ELumoError(Format("Colorimetry window %g..%g nm holds no pixel of the sensor (%g..%g nm)",
                                {D.GetColormetricStart(), D.GetColormetricStop(), D.GetXArray(R.First),
                                 D.GetXArray(R.Last)}),
                         ErrorOutOfRange);
    // Calculate integrates in the calibration's spectral unit; the photometric values take the
    // unit's factor.
    const Extended Factor = GetRadio2PhotoFactor(D.CalibrationUnit);
    // RadInt is not in the list, as it stays in the radiometric unit. X, Y and Z share one factor,
    // so their ratios, and with them the chromaticity, do not change. The loop may run just once
    // per Calculate, or the factor would be applied twice.
    for (double* Value : {&Rec.PhotInt, &Rec.ScotInt, &Rec.TriStimulus.X, &Rec.TriStimulus.Y, &Rec.TriStimulus.Z})
        *Value = static_cast<double>(static_cast<Extended>(*Value) * Factor);
    // Takes the pixels of the colorimetry window, not the whole visible range that Calculate was
    // given.
    InterpolateDifferential(D.XArray, D.CurrentSet->Data, static_cast<uint16_t>(D.ColormetricFirstPixel()),
                            static_cast<uint16_t>(D.ColormetricLastPixel()), Rec);
    // Calculate's own code goes back to the host; the steps after it do not depend on it.
    return Result;
}

// One value of the colour record by What; -57 for a What outside the table.
double ExtendedColorValue(TLumoHardwarePrim& D, int32_t What) {
    const TFMCRec& Rec = D.CurrentSet->FMC;
    switch (What) {
        case 1: return Rec.Spare;
        case 2: return Rec.VisRatio;
        case 3: return Rec.UVA;
        case 4: return Rec.UVB;
        case 5: return Rec.UVC;
        case 6: return Rec.VIS;
        case 7: return Rec.CRIRefTemp;
        case 8: return Rec.GamutIndex;
        case 9: return Rec.DistanceFromPlanck;
        // These two come from the device's calibration, not from the colour record, so they do not
        // wait for a colorimetry call.
        case 10: return static_cast<double>(D.CalibrationRangeStart);
        case 11: return static_cast<double>(D.CalibrationRangeStop);
        case 12: return Rec.ScotInt;
        default: break;
    }
    // Groups of 17 entries, one field of every TCRI each.
    struct TGroup {
        // The What that stands for element 0 of CRIs; the element index is What minus Base.
        int32_t Base;
        double TCRI::*Field;
    };
    // The bases lie 20 apart but a group has 17 entries, so 117 to 119 belong to no group and end
    // in the throw below. A new base has to keep at least 17 from its neighbours.
    static constexpr TGroup Groups[] = {
        {100, &TCRI::Index}, {120, &TCRI::TestX}, {140, &TCRI::TestY}, {160, &TCRI::TestZ},
        {180, &TCRI::RefX},  {200, &TCRI::RefY},  {220, &TCRI::RefZ},
    };
    // What 145 fails the first two groups, as 45 and 25 are past the end of CRIs, then matches
    // base 140 and returns CRIs[5].TestY.
    for (const TGroup& G : Groups)
        if (What >= G.Base && What - G.Base < static_cast<int32_t>(Rec.CRIs.size()))
            return Rec.CRIs[What - G.Base].*(G.Field);
    throw ELumoError(Format("Invalid What %d in lumoGetExtendedColorValues", {What}), ErrorInvalidParameter);
}

// What 0 measures the width and stores it with both edges in the record; 1 to 3 read those stored
// edges, so a host asks for 0 first after new data. What 4 to 7 measure the outer width afresh on
// each call, into locals, and need no such order.
double WidthValue(TLumoHardwarePrim& D, int32_t What) {
    TWidth& W = D.CurrentSet->FMC.Width;
    const Extended Start = D.GetColormetricStart();
    const Extended Stop = D.GetColormetricStop();
    // At least one visible pixel is assumed, so a device that reports none does not get a reversed
    // range from its pixel count.
    const TPixelRange R = ColourPixels(D, 1);
    switch (What) {
        case 0:
            GetWidth(D.XArray, D.CurrentSet->Data, R.First, R.Last, Start, Stop, 0.5, W.FullWidth, W.LeftEdge,
                     W.RightEdge);
            return W.FullWidth;
        case 1: return W.LeftEdge;
        // The middle between the edges, not the wavelength of the peak: edges at 540 and 560 give
        // 550.
        case 2: return (W.RightEdge - W.LeftEdge) / 2 + W.LeftEdge;
        case 3: return W.RightEdge;
        case 4:
        case 5:
        case 6:
        case 7: {
            // Without a pair of crossings the edges keep these: the window, or the first and
            // last pixels' wavelengths when it is unset.
            const bool Unset = Start == 0 && Stop == 0;
            double Left = Unset ? D.GetXArray(R.First) : static_cast<double>(Start);
            double Right = Unset ? D.GetXArray(R.Last) : static_cast<double>(Stop);
            double Width = 0;
            // Left and Right go in with their fallback values and come out as the edges, so they
            // must be set before this call.
            GetWidthOuter(D.XArray, D.CurrentSet->Data, R.First, R.Last, Start, Stop, 0.5, Width, Left, Right);
            if (What == 4) return Width;
            if (What == 5) return Left;
            if (What == 6) return (Right - Left) / 2 + Left;
            return Right;
        }
        default: throw ELumoError("Invalid Param", ErrorInvalidParameter);
    }
}

// Writes an integral to Value (when given) and returns its unit; a failure is stored, Value
// stays and the unit is empty.
std::string Integral(int32_t Handle, double* Value, bool Photometric) {
    return WithDevice(
        Handle, true,
        [&](TLumoHardwarePrim& D) {
            const TFMCRec& Rec = D.CurrentSet->FMC;
            // The unit is copied before Value is written, so a copy that fails for lack of memory
            // leaves Value as it was.
            std::string Unit = Photometric ? D.PhotoUnit : D.RadioUnit;
            if (Value) *Value = Photometric ? Rec.PhotInt : Rec.RadInt;
            return Unit;
        },
        [](int32_t) { return std::string(); });
}

// One body for the A and W exports: Buffer is char or uint16_t, and CopyText is the matching copy
// function. After a device failure the unit is empty, so a usable buffer receives an empty text
// and not its old content.
template <class Copy, class Buffer>
Buffer* IntegralText(int32_t Handle, double* Value, bool Photometric, Buffer* Out, int32_t Size, Copy&& CopyText) {
    try {
        return CopyText(Integral(Handle, Value, Photometric), Out, Size);
    } catch (...) {
        HandleException();  // the unit's copy (memory)
        return Out;
    }
}

}  // namespace

extern "C" {

// The getters below read the record this call fills and do not recompute it, so a host calls this
// after each new spectrum and before them.
int32_t lumoColorMetric(int32_t handle) noexcept { return WithDevice(handle, true, ColorMetric, AsCode); }

// Works from the stored x and y, not from the spectrum, so lumoColorMetric has to come first. The
// distance is kept in the record, where What 9 of lumoGetExtendedColorValues reads it.
double lumoGetCCT(int32_t handle) noexcept {
    return WithDevice(
        handle, false,
        [](TLumoHardwarePrim& D) {
            TFMCRec& Rec = D.CurrentSet->FMC;
            Extended Distance = 0;
            const Extended CCT = XYToCCT(Rec.ColorCoordinates.x, Rec.ColorCoordinates.y, Distance);
            Rec.CCT = static_cast<double>(CCT);
            Rec.DistanceFromPlanck = static_cast<double>(Distance);
            return Rec.CCT;
        },
        AsDouble);
}

// Fills the CRIs that lumoGetCRI and the groups from What 100 on read back. A calculation that
// reports no success becomes ErrorCRI.
int32_t lumoCalculateCRI(int32_t handle) noexcept {
    return WithDevice(
        handle, false,
        [](TLumoHardwarePrim& D) {
            const TPixelRange R = ColourPixels(D);
            const bool Done = CalculateCRI(D.XArray, D.CurrentSet->Data, D.CIEWeights, static_cast<uint16_t>(R.First),
                                           static_cast<uint16_t>(R.Last), D.CurrentSet->FMC);
            return Done ? 0 : ErrorCRI;
        },
        AsCode);
}

double lumoGetCRI(int32_t handle, int32_t index) noexcept {
    return WithDevice(
        handle, false,
        [&](TLumoHardwarePrim& D) {
            const TCRIs& CRIs = D.CurrentSet->FMC.CRIs;
            // The cast turns a negative index into a huge one, -1 into 4294967295, so one
            // comparison refuses both ends.
            return static_cast<uint32_t>(index) < CRIs.size() ? CRIs[index].Index : 0.0;
        },
        AsZero);
}

double lumoGetExtendedColorValues(int32_t handle, int32_t what) noexcept {
    return WithDevice(handle, false, [&](TLumoHardwarePrim& D) { return ExtendedColorValue(D, what); }, AsDouble);
}

double lumoGetWidthEx(int32_t handle, int32_t what) noexcept {
    return WithDevice(handle, true, [&](TLumoHardwarePrim& D) { return WidthValue(D, what); }, AsDouble);
}

double lumoGetWidth(int32_t handle) noexcept { return lumoGetWidthEx(handle, 0); }

void lumoGetColorCoordinates(int32_t handle, double* x, double* y, double* z, double* u, double* vPrime,
                             double* v) noexcept {
    WithDevice(
        handle, false,
        [&](TLumoHardwarePrim& D) {
            const TColorCoordinates& C = D.CurrentSet->FMC.ColorCoordinates;
            // Each pointer may be null, so a host can ask for a single coordinate.
            const std::pair<double*, double> Outputs[] = {{x, C.x}, {y, C.y}, {z, C.z},
                                                          {u, C.u}, {vPrime, C.vPrime}, {v, C.v}};
            for (const auto& [Out, Value] : Outputs)
                if (Out) *Out = Value;
        },
        AsNothing);
}

// The values already carry the photometric factor that lumoColorMetric applied.
void lumoGetTriStimulus(int32_t handle, double* X, double* Y, double* Z) noexcept {
    WithDevice(
        handle, false,
        [&](TLumoHardwarePrim& D) {
            const TTriStimulus& T = D.CurrentSet->FMC.TriStimulus;
            if (X) *X = T.X;
            if (Y) *Y = T.Y;
            if (Z) *Z = T.Z;
        },
        AsNothing);
}

void lumoGetPeak(int32_t handle, double* wavelength, double* value) noexcept {
    WithDevice(
        handle, false,
        [&](TLumoHardwarePrim& D) {
            const TPeak& P = D.CurrentSet->FMC.Peak;
            if (wavelength) *wavelength = P.Wavelength;
            if (value) *value = P.Value;
        },
        AsNothing);
}

double lumoGetCentroid(int32_t handle) noexcept {
    return WithDevice(handle, false, [](TLumoHardwarePrim& D) { return D.CurrentSet->FMC.Centroid; }, AsZero);
}

// The integral goes to value and its unit's text to buffer; either may be null.
char* lumoGetRadIntA(int32_t handle, double* value, char* buffer, int32_t size) noexcept {
    return IntegralText(handle, value, false, buffer, size, CopyTextA);
}

uint16_t* lumoGetRadIntW(int32_t handle, double* value, uint16_t* buffer, int32_t size) noexcept {
    return IntegralText(handle, value, false, buffer, size, CopyTextW);
}

char* lumoGetRadInt(int32_t handle, double* value, char* buffer, int32_t size) noexcept
    __attribute__((alias("lumoGetRadIntA")));

char* lumoGetPhotIntA(int32_t handle, double* value, char* buffer, int32_t size) noexcept {
    return IntegralText(handle, value, true, buffer, size, CopyTextA);
}

uint16_t* lumoGetPhotIntW(int32_t handle, double* value, uint16_t* buffer, int32_t size) noexcept {
    return IntegralText(handle, value, true, buffer, size, CopyTextW);
}

char* lumoGetPhotInt(int32_t handle, double* value, char* buffer, int32_t size) noexcept
    __attribute__((alias("lumoGetPhotIntA")));

// Any value other than 1 selects 0. The call changes no stored result, so a new lumoColorMetric is
// needed before the getters can reflect it.
void lumoSetObserver(int32_t observer) noexcept { Observer = observer == 1 ? 1 : 0; }

int32_t lumoGetObserver(void) noexcept { return Observer; }

// Needs no device, so a failure reaches the host through the return value alone. Both outputs
// start at 0 and are written whatever code the calculation returns, unless it throws.
int32_t cmXYToDominantWavelength(double x, double y, double whiteX, double whiteY, double* wavelength,
                                 double* purity) noexcept {
    try {
        Extended Wl = 0;
        Extended Purity = 0;
        const int32_t Result = XYToDominantWavelength(x, y, whiteX, whiteY, Wl, Purity);
        if (wavelength) *wavelength = static_cast<double>(Wl);
        if (purity) *purity = static_cast<double>(Purity);
        return Result;
    } catch (...) {
        return HandleException();
    }
}

}  // extern "C"
