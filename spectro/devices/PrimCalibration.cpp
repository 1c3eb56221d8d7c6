// Calibration: the calibration, transmission and test-data files, the clear operations, the
// effective sensitivities derived per parameter set, the pixel wavelengths from the calibration
// points, the VISO aperture and distance factors, filter names and the colorimetry window.

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "base/zkData.h"
#include "base/zkDataCurves.h"
#include "base/zkNumNode.h"
#include "base/zkStringNode.h"
#include "devices/Prim.h"
#include "rtl/FileNames.h"
#include "rtl/Format.h"

namespace lumo {

namespace {

using NodePtr = TZkNodePtr;

// Node when it is a numeric node with a column and a row: a curve or a row of factors.
const TZkNumNode* AsCurve(const TZkDataNode* Node) {
    // The cast yields null for a null Node as well as for one of another kind, so callers can pass
    // a failed load straight in and test the result once.
    const auto* Num = dynamic_cast<const TZkNumNode*>(Node);
    return Num && Num->GetXDim() > 0 && Num->GetYDim() > 0 ? Num : nullptr;
}

// A numeric child with at least one row; a child of another kind counts as missing.
const TZkNumNode* NumChild(const TZkDataNode* Root, const std::string& Name) {
    // Root must not be null. Columns are not checked here, so a caller that reads single columns
    // compares its index with GetXDim first, as LoadCalibrationTree does for the density factors.
    const auto* Num = dynamic_cast<const TZkNumNode*>(Root->FindChild(Name));
    return Num && Num->GetYDim() > 0 ? Num : nullptr;
}

// Row 0 of Curve at each pixel's wavelength.
void ResampleToPixels(const TZkDataNode* Curve, const TFloatArray& Wavelengths, int32_t Pixels,
                      TFloatArray& Values) {
    // Entries from Pixels on keep what they held, so callers fill Values with a neutral number
    // beforehand. Wavelengths must already be set: InitDevice therefore loads the configuration,
    // which builds XArray, before the calibration.
    for (int32_t P = 0; P < std::min(Pixels, MaxPixels); ++P)
        Values[P] = static_cast<float>(Curve->ResampleXPrim(Wavelengths[P], 0));
}

}  // namespace

// The largest finite float is 2^128 - 2^104. The threshold lies halfway between it and 2^128,
// where rounding to nearest goes up to infinity. NaN, infinities and such magnitudes become 0, so
// no sensitivity turns infinite.
float SingleOrZero(Extended Value) {
    // Magnitudes from here on round to infinity in single precision.
    static const Extended RoundsToInfinity = std::ldexp(1.0L, 128) - std::ldexp(1.0L, 103);
    if (!std::isfinite(Value) || std::fabs(Value) >= RoundsToInfinity) return 0.0f;
    return static_cast<float>(Value);
}

// The straight line through (X1, Y1) and (X2, Y2) at X, which also extrapolates: CL(15, 10, 1, 20,
// 3) = 1 + 2 * 5 / 10 = 2. X1 and X2 must differ; GetProbeDistanceFactor tests that before
// calling.
Extended CL(Extended X, Extended X1, Extended Y1, Extended X2, Extended Y2) {
    return Y1 + (Y2 - Y1) * (X - X1) / (X2 - X1);
}

// Each set selects its own calibration parts, so a change to a shared array has to be carried into
// all of them. The sets are selected one after another and the set that was current is selected
// again at the end.
void TLumoHardwarePrim::CalculateSensitivities() {
    if (ParamList.empty()) return;
    const int16_t Remembered = ParamSetIndex;
    // Cleared so that every selection below takes effect.
    CurrentSet = nullptr;
    // A failure halfway must not leave the device on whichever set the loop had reached, so the
    // remembered set is selected again before the exception goes on.
    try {
        for (int16_t I = 0; I < GetParamSets(); ++I) {
            SetParamSet(I);
            CalculateSensitivityActualSet();
        }
    } catch (...) {
        SetParamSet(Remembered);
        throw;
    }
    SetParamSet(Remembered);
}

// Works on CurrentSet, which must not be null. It turns the shared calibration arrays into the
// set's two per-pixel multipliers, with and without transmission, so a later change of
// DensityFilter or of a shared array needs another run.
void TLumoHardwarePrim::CalculateSensitivityActualSet() {
    TLumoSet& Set = *CurrentSet;
    const TCalibrationParts Parts = Set.CalibrationParts;
    // The filter position may lie outside the tables, so it is brought into range before it
    // indexes them: -1 uses the entries of filter 0.
    const int Filter = std::clamp<int>(DensityFilter, 0, FilterCount - 1);

    // K gathers the factors that are the same for every pixel. A part the set does not select
    // contributes 1, so K stays 1 when none is chosen.
    Extended K = 1.0L;
    if (Parts.Contains(cpDensityFactor)) K *= DensityFactors[Filter];
    if (Parts.Contains(cpVISOApertureFactor)) K *= GetViso100Factors(GetViso100());
    if (Parts.Contains(cpVISODistanceFactor)) K *= GetProbeDistanceFactor(GetViso100Distance());

    const bool UseSpectral = Parts.Contains(cpSensitivity);
    const bool UseFilter = Parts.Contains(cpDensitySpectral);
    const TFloatArray& FilterSpectrum = DensitySpectral[Filter];
    // The visible range follows the dead pixels: with 10 dead and 256 visible ones it is 10 to
    // 265, both included. Pixels outside it get sensitivity 0.
    const int32_t FirstVisible = DeadPixels;
    const int32_t LastVisible = DeadPixels + VisiblePixels - 1;
    const int32_t Count = std::min<int32_t>(GetPixels(), MaxPixels);
    for (int32_t P = 0; P < Count; ++P) {
        float Sensitivity = 0.0f;
        if (P >= FirstVisible && P <= LastVisible) {
            float S = 1.0f;
            if (UseSpectral && UseFilter)
                S = SpectralSensitivity[P] * FilterSpectrum[P];
            else if (UseSpectral)
                S = SpectralSensitivity[P];
            else if (UseFilter)
                S = FilterSpectrum[P];
            // The arrays hold the response and the set needs the multiplier, hence the reciprocal.
            // A response of 0.5 behind a filter passing 0.1 gives S = 0.05, and with K = 2 a
            // sensitivity of 40. A response near zero gives 0 instead of a huge number.
            if (std::fabs(S) > 1e-16f) Sensitivity = SingleOrZero(K * (1.0L / S));
        }
        // Both arrays are filled whatever the set selects. With a sensitivity of 40 and a
        // transmission of 0.8 the second one receives 50.
        Set.Sensitivity[P] = Sensitivity;
        // The device's transmission may be 0 or tiny when a caller set it so.
        const float Quotient = Transmission[P] == 0.0f ? 0.0f : Sensitivity / Transmission[P];
        Set.Transmission[P] = std::isfinite(Quotient) ? Quotient : 0.0f;
    }
    // The selector names one of the set's arrays and is no address, which is what lets
    // AssignParameters copy whole sets by assignment.
    Set.SensitivityPtr = Parts.Contains(cpTransmission) ? spTransmission : spSensitivity;
}

// Without the wavelength part a pixel's wavelength is its 0-based number. Just XArray is
// rewritten: curves resampled onto the former wavelengths stay as they are until they are loaded
// again.
void TLumoHardwarePrim::UpdateWLCalibration() {
    const bool FromPoints = GetCalibrationParts().Contains(cpWavelength);
    const int32_t Count = std::min<int32_t>(GetPixels(), MaxPixels);
    for (int32_t P = 0; P < Count; ++P)
        XArray[P] = FromPoints ? static_cast<float>(WLCalibration.GetCalibrated(P)) : static_cast<float>(P);
}

// LoadConfigFromIni calls this before it reads the section, so the entries beyond the configured
// ones hold the largest count, factor 1 and slope 0.
void TLumoHardwarePrim::ClearLinearityCalibration() {
    Linearity.fill(TLinearityRec{std::numeric_limits<int32_t>::max(), 1.0L, 0.0L});
}

// An aperture outside the table yields -1, which a caller can tell from the neutral factor 1.
double TLumoHardwarePrim::GetViso100Factors(int16_t Aperture) const {
    return Aperture >= 0 && Aperture < Viso100Count ? Viso100Factors[Aperture] : -1.0;
}

// An index outside the table is ignored. The sets do not follow by themselves:
// CalculateSensitivities has to run before the new factor reaches their multipliers.
void TLumoHardwarePrim::SetViso100Factors(int16_t Aperture, double Value) {
    if (Aperture >= 0 && Aperture < Viso100Count) Viso100Factors[Aperture] = Value;
}

// Interpolates between the two entries around Distance and expects the table in ascending order.
// With 100 -> 1.0, 200 -> 1.2 and 400 -> 1.6, a distance of 300 gives 1.2 + 0.4 * 100 / 200 = 1.4.
// Fewer than two entries mean no correction.
Extended TLumoHardwarePrim::GetProbeDistanceFactor(Extended Distance) const {
    const TViso100DistanceFactors& Table = Viso100DistanceFactors;
    if (Table.size() < 2) return 1.0L;
    size_t Hi = Table.size() - 1;
    for (size_t I = 0; I < Table.size(); ++I)
        if (Distance <= Table[I].Distance) {
            // The upper entry is at least number 1, so that a lower one exists. Below the table
            // the first segment is extended, and above it Hi keeps the last entry and the last
            // segment is extended: in the table above, 50 gives 0.9 and 500 gives 1.8.
            Hi = std::max<size_t>(I, 1);
            break;
        }
    const TViso100DistanceEntry& A = Table[Hi - 1];
    const TViso100DistanceEntry& B = Table[Hi];
    // Two entries at one distance define no line: the lower one's factor stands.
    const Extended F = A.Distance == B.Distance
                           ? static_cast<Extended>(A.Factor)
                           : CL(Distance, A.Distance, A.Factor, B.Distance, B.Factor);
    // The factor is multiplied into the sensitivity of the whole set, so a zero or a non-finite
    // result is replaced by the neutral 1.
    return F == 0 || !std::isfinite(F) ? 1.0L : F;
}

}  // namespace lumo

namespace lumo {

// ---- Calibration file ----

void TLumoHardwarePrim::LoadCalibration() {
    // The error is set ahead of the work and cleared by the last step of LoadCalibrationTree, so
    // an exception in between leaves the device marked as uncalibrated.
    SetError(ErrorNoCalibrationFile);
    // LoadCalibrationTree overwrites just those filter curves the file has. Resetting them here
    // keeps the curves of an earlier file from surviving.
    for (TFloatArray& Filter : DensitySpectral) Filter.fill(1.0f);
    SpectralSensitivity.fill(1.0f);
    // An empty name names no file (it would resolve to the host's folder). A named path that is
    // there but cannot be read, a folder included, raises the reader's in-out error.
    TZkDataNode* Loaded = nullptr;
    const std::string Name = CalibrationFileName.empty() ? std::string() : ResolveDeviceFileName(CalibrationFileName);
    if (!Name.empty()) LoadData(FileNameIgnoringCase(Name), Loaded, "Calibration");
    const NodePtr Tree(Loaded);
    if (!Tree) throw Exception("No CalibFile", Error);
    LoadCalibrationTree(Tree.get());
}

// Root stays the caller's. The configuration must be loaded before, since the pixel count, XArray
// and VISOType decide how the values are taken over.
void TLumoHardwarePrim::LoadCalibrationTree(TZkDataNode* Root) {
    SetError(ErrorNoCalibrationFile);
    const TZkNumNode* R = AsCurve(Root);
    // Refused before the units, the serial and the factors are touched, so a tree without a curve
    // leaves them as they were.
    if (!R) throw Exception("No CalibFile", Error);
    CalibrationUnit.clear();
    SetPhotoUnit("");
    SetRadioUnit("");
    CalibSerialNumber.clear();

    CalibrationUnit = R->GetUnits(2);
    SetPhotoUnit(GetPhotoPendant(CalibrationUnit));
    SetRadioUnit(GetRadioPendant(CalibrationUnit));
    // The range is taken from the first and last column of the file's own curve, before it is
    // resampled to the pixels.
    CalibrationRangeStart = R->GetX(0);
    CalibrationRangeStop = R->GetX(R->GetXDim() - 1);
    ResampleToPixels(R, XArray, GetPixels(), SpectralSensitivity);

    const TZkNumNode* Density = NumChild(R, "DensityFilter");
    for (int K = 0; K < FilterCount; ++K) {
        DensityFactors[K] = Density && Density->GetXDim() > K ? static_cast<double>(Density->GetExtended(K, 0)) : 1.0;
        if (const TZkNumNode* Spectral = NumChild(R, Format("DensityTransmission%d", {K})))
            ResampleToPixels(Spectral, XArray, GetPixels(), DensitySpectral[K]);
    }

    ClearViso100Factors();
    if (const TZkNumNode* Viso = NumChild(R, "VISO100Factors")) {
        // Files for the small probe hold the factors from column 1 on.
        const int32_t Offset = VISOType == ttNone || VISOType == ttVISO100 ? 1 : 0;
        const int32_t Columns = Viso->GetXDim();
        // With Offset 1 and four columns, entries 0 to 2 take columns 1 to 3, entry 3 becomes 0
        // and later ones 1. Offset is fixed before the loop because a nonzero factor can change
        // VISOType from ttNone to ttVISO100 on the way.
        for (int32_t I = 0; I < Viso100Count; ++I) {
            if (I + Offset < Columns) {
                const Extended F = Viso->GetExtended(I + Offset, 0);
                Viso100Factors[I] = static_cast<double>(F);
                if (VISOType == ttNone && std::fabs(F) > 1e-16L) VISOType = ttVISO100;
            } else if (Offset == 1 && I + 1 == Columns) {
                Viso100Factors[I] = 0.0;
            } else {
                Viso100Factors[I] = 1.0;
            }
        }
    }

    // Entries keep the order of the file's columns, on which the search in GetProbeDistanceFactor
    // depends.
    Viso100DistanceFactors.clear();
    if (const TZkNumNode* Distance = NumChild(R, "DistanceFactors"))
        for (int32_t C = 0; C < Distance->GetXDim(); ++C)
            Viso100DistanceFactors.push_back(
                {static_cast<double>(Distance->GetX(C)), static_cast<double>(Distance->GetExtended(C, 0))});

    const auto* Serial = dynamic_cast<const TZkStringNode*>(R->FindChild("SerialNumber"));
    if (Serial && Serial->GetXDim() > 0 && Serial->GetYDim() > 0) CalibSerialNumber = Serial->GetString(0, 0, "");

    // The transmission comes first because the sensitivities are divided by it, and the error is
    // cleared last, when both steps have succeeded.
    LoadTransmissionPrim();
    CalculateSensitivities();
    SetError(0);
}

// The curve and its children compute their values through GetDataValue, which picks the array by
// the node's Tag. A Tag therefore has to be set before values are read from its node.
void TLumoHardwarePrim::SaveCalibration(const std::string& FileName, Extended Lo, Extended Hi) {
    // Before a configuration gave the device its pixels there is no sensitivity to save.
    if (GetPixels() <= 0) RaiseLumoError(ErrorNoCalibration);
    const TZkGetNum Values = TZkGetNum::Of<&TLumoHardwarePrim::GetDataValue>(this);
    const NodePtr Temp(TZkNumNode::CreateCB("TempSensitivityCB", nullptr, GetPixels(), 1, dtExtended, {}, nullptr, Values));
    Temp->Tag = 10;
    Temp->SetXUnit("nm");
    Temp->SetYUnit(CalibrationUnit);
    Temp->SetDataUnit(CalibrationUnit);
    const Extended First = Temp->GetX(0);
    const Extended Last = Temp->GetX(Temp->GetXDim() - 1);
    // The requested range is cut to what the pixels cover: with pixels from 380 to 780 nm, a
    // request for 400 to 1000 saves 400 to 780.
    const Extended Start = Lo > First ? Lo : First;
    const Extended Stop = Hi < Last ? Hi : Last;
    const NodePtr Root(CutData(nullptr, Temp.get(), Temp.get(), {coIgnoreStep, coAssignUnits}, 0, "Sensitivity",
                               Stop, Start, Stop, 1.0L, 0, 0, 1.0L));

    TZkNumNode::CreateCB("DensityFilter", Root.get(), FilterCount, 1, dtExtended, {}, nullptr, Values)->Tag = 8;
    for (int K = 0; K < FilterCount; ++K) {
        const TFloatArray& Spectral = DensitySpectral[K];
        // A filter curve that is 1 throughout is left out of the file; LoadCalibration restores it
        // as 1 when its child is not found.
        if (std::all_of(Spectral.begin(), Spectral.end(), [](float V) { return V == 1.0f; })) continue;
        TZkNumNode::CreateCB(Format("DensityTransmission%d", {K}), Root.get(), GetPixels(), 1, dtExtended, {},
                             nullptr, Values)
            ->Tag = K;
    }
    // The device's serial goes in here and comes back as CalibSerialNumber when the file is
    // loaded.
    TZkStringNode::Create("SerialNumber", Root.get(), 1, 1, {})->PutString(0, 0, DeviceSerial);
    SaveData(FileName, Root.get());
}

// Y = -1 asks for the wavelength of column X. Tags below FilterCount name a filter's curve, 8 the
// density factors and 10 the sensitivity, so 8 and 10 must stay outside the filter range. An index
// outside the arrays yields 0.
Extended TLumoHardwarePrim::GetDataValue(TZkDataNode* Node, int32_t X, int32_t Y) {
    const int32_t Tag = Node ? Node->Tag : -1;
    if (Tag == 8) return X >= 0 && X < FilterCount ? DensityFactors[X] : 0;
    if (X < 0 || X >= MaxPixels) return 0;
    if (Y == -1) return XArray[X];
    if (Tag >= 0 && Tag < FilterCount) return DensitySpectral[Tag][X];
    if (Tag == 10) return SpectralSensitivity[X];
    return 0;
}

// ---- Transmission and test data ----

void TLumoHardwarePrim::LoadTransmissionPrim() {
    // Leaves the sets' sensitivities alone, so that LoadCalibrationTree can compute them once
    // after everything is read; LoadTransmission adds that step for a separate call. Without a
    // usable curve the transmission is 1.
    TZkDataNode* Loaded = nullptr;
    LoadData(FileNameIgnoringCase(TransmissionFileName), Loaded, "Transmission");
    const NodePtr Tree(Loaded);
    Transmission.fill(1.0f);
    const TZkNumNode* Curve = AsCurve(Tree.get());
    if (!Curve) return;
    ResampleToPixels(Curve, XArray, GetPixels(), Transmission);
    // The set's transmission-corrected sensitivity divides by it.
    for (float& T : Transmission)
        if (std::fabs(T) < 1e-20f) T = 1e-20f;
}

void TLumoHardwarePrim::LoadTransmission() {
    LoadTransmissionPrim();
    CalculateSensitivities();
}

void TLumoHardwarePrim::LoadTestData(const std::string& FileName) {
    // Read before the reload, which clears the data: a file refused leaves the device as it was.
    TZkDataNode* Loaded = nullptr;
    LoadData(FileName, Loaded);
    const NodePtr Tree(Loaded);
    // Mode 2 reloads configuration and calibration without calling Initialize, so the curve is
    // resampled onto freshly built wavelengths.
    InitDevice(2);
    // A tree without a curve returns with this error set and without an exception, so callers have
    // to look at the error too.
    SetError(ErrorUnknown);
    const TZkNumNode* Curve = AsCurve(Tree.get());
    if (!Curve) return;
    SetError(0);
    CurrentSet->Data.fill(0.0f);
    ResampleToPixels(Curve, XArray, GetPixels(), CurrentSet->Data);
    CurrentSet->HasSpectrum = true;
    CurrentSet->MeasuredWith.reset();
}

// ---- Clear operations ----

void TLumoHardwarePrim::ClearDensityCalibration() {
    DensityFactors.fill(1.0);
    for (TFloatArray& Filter : DensitySpectral) Filter.fill(1.0f);
    CalculateSensitivities();
}

void TLumoHardwarePrim::ClearSpectralCalibration() {
    SpectralSensitivity.fill(1.0f);
    CalculateSensitivities();
}

// Unlike the neighbouring clear operations this one does not recompute the sets;
// LoadCalibrationTree does so after it has read the new factors.
void TLumoHardwarePrim::ClearViso100Factors() { Viso100Factors.fill(1.0); }

void TLumoHardwarePrim::ClearTransmission() {
    Transmission.fill(1.0f);
    CalculateSensitivities();
}

// Channel -1 removes all points, any other value the point of that channel. XArray is rebuilt in
// both cases.
void TLumoHardwarePrim::ClearWLCalibration(int32_t Channel) {
    if (Channel == -1)
        WLCalibration.Clear();
    else
        WLCalibration.DeleteCalibPoint(Channel);
    UpdateWLCalibration();
}

// ---- Filter names and the colorimetry window ----

std::string TLumoHardwarePrim::GetFilterNames(int32_t Filter) {
    if (Filter >= 0 && static_cast<size_t>(Filter) < FilterNames.size()) return FilterNames[static_cast<size_t>(Filter)];
    return Format("Filter %d", {Filter});
}

int32_t TLumoHardwarePrim::ColormetricFirstPixel() {
    // A start below the visible range, or a negative pixel number for it, is raised to the first
    // visible pixel.
    return std::clamp<int32_t>(std::max<int32_t>(GetNm2Pixel(GetColormetricStart()), DeadPixels), 0, MaxPixels - 1);
}

int32_t TLumoHardwarePrim::ColormetricLastPixel() {
    const int32_t Last = std::clamp<int32_t>(DeadPixels + VisiblePixels - 1, 0, MaxPixels - 1);
    const double Stop = GetColormetricStop();
    // A stop of 0 means that no upper limit is set, so the window ends with the last visible
    // pixel.
    if (std::fabs(Stop) <= 1e-12) return Last;
    int32_t P = GetNm2Pixel(Stop);
    // A stop above every visible pixel leaves the whole visible range in the window.
    if (P < 0) return Last;
    // The pixel found may lie just above the stop: with a stop of 780 and a pixel at 780.4 the
    // window ends one pixel earlier.
    if (P > DeadPixels && XArray[P] > Stop) --P;
    return std::clamp<int32_t>(std::min(Last, P), 0, MaxPixels - 1);
}

}  // namespace lumo
