/*
 * Simulates the acquisition side of a device by computing counts from a scene instead of reading a
 * sensor. StartMeasure decides whether the start fails and, if not, stores the counts of all
 * pixels in FScan; ReadData turns them into raw and scaled values in the current set and finds the
 * largest count. FHasData links the two steps: a good start sets it and a read clears it. The
 * overridden operations also append the device state to FCalls, from which Scans and
 * LightScanTimes pick their entries.
 */
#include "devices/tests/support/ScriptedDevice.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumo::test {

namespace {

// Limits the value before narrowing it, so 3000000000 becomes 2147483647 instead of wrapping to a
// negative count.
int32_t SaturateInt32(int64_t Value) {
    return static_cast<int32_t>(std::clamp<int64_t>(Value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// The linearity table applied to X, the table position L carried from pixel to pixel: the
// factor interpolated between the entries that enclose X, the first factor at or below the
// first entry.
Extended Linearize(const TRecArray& Table, Extended X, int32_t& L) {
    while (L > 0 && X < Table[L - 1].Counts) --L;
    while (X > Table[L].Counts && L < LinearityCount - 1) ++L;
    if (L == 0) return X * Table[0].Factor;
    // The slope belongs to the upper entry, the base factor to the lower one. With entries at
    // 10000 (factor 1.02) and 20000 (slope -0.000001), 15000 gets the factor 1.02 - 0.005 = 1.015,
    // giving 15225. Beyond the last entry the last slope carries on.
    return X * (Table[L - 1].Factor + (X - Table[L - 1].Counts) * Table[L].Slope);
}

}  // namespace

const TScriptedDeviceClass* TScriptedDevice::StaticClass() {
    static const TScriptedDeviceClass Class("TScriptedDevice", TLumoHardwarePrim::StaticClass(),
                                            &TScriptedDevice::NewInstance);
    return &Class;
}

void TScriptedDevice::Setup(const TScriptedGeometry& Geometry) {
    SetPixels(Geometry.Pixels);
    SetDeadPixels(Geometry.DeadPixels);
    SetVisiblePixels(Geometry.VisiblePixels);
    SetAdcBits(Geometry.AdcBits);
    // For 12 bits this is 4096 * 0.95 = 3891.2, so 3891. At 32 bits the product no longer fits and
    // is held at the int32 maximum.
    MaxCounts = SaturateInt32(Round(std::ldexp(0.95L, Geometry.AdcBits)));
    SetIntTimeMin(Geometry.IntTimeMin);
    Initialized = true;
    CalculateSensitivities();
}

// The key is the absolute start number: after 3 starts, Nth = 1 means number 4. A second call for
// the same start replaces the code.
void TScriptedDevice::FailStart(int32_t Nth, int16_t Code) { FStartFailures[FStarts + Nth] = Code; }

void TScriptedDevice::FailScansShorterThan(int32_t Ms, int16_t Code) {
    FShortScanLimit = Ms;
    FShortScanCode = Code;
}

void TScriptedDevice::ClearFailures() {
    FStartFailures.clear();
    FShortScanLimit.reset();
}

std::vector<TScriptedCall> TScriptedDevice::Scans() const {
    std::vector<TScriptedCall> Result;
    for (const TScriptedCall& Call : FCalls)
        if (Call.Op == TScriptedOp::StartMeasure) Result.push_back(Call);
    return Result;
}

std::vector<int32_t> TScriptedDevice::LightScanTimes() const {
    std::vector<int32_t> Result;
    for (const TScriptedCall& Call : FCalls)
        if (Call.Op == TScriptedOp::StartMeasure && Call.Error == 0 && Call.Shutter != ssOn &&
            !Call.MeasuringBackground)
            Result.push_back(Call.Time);
    return Result;
}

void TScriptedDevice::Record(TScriptedOp Op, int16_t Error) {
    TScriptedCall Call;
    Call.Op = Op;
    Call.Time = GetIntegrationTime();
    Call.Accumulations = GetAccumulations();
    Call.Shutter = ShutterState;
    Call.Filter = ActualFilter;
    Call.Trigger = TriggerSource;
    Call.MeasuringBackground = MeasuringBackground;
    Call.Error = Error;
    FCalls.push_back(Call);
}

// What stays the same over the pixels of one scan.
struct TScriptedDevice::TScanConditions {
    double Time;
    double LightFactor;  // 0 while the shutter is closed
    double Clip;
};

TScriptedDevice::TScanConditions TScriptedDevice::ScanConditions() {
    // Evaluated once per scan, so the power is not computed for each pixel. Filter 2 gives 0.01; a
    // negative filter number counts as 0 and cannot amplify the light.
    return {static_cast<double>(GetIntegrationTime()),
            ShutterState != ssOn ? std::pow(10.0, -std::max<int>(ActualFilter, 0)) : 0.0,
            Scene.ClipLevel.value_or(MaxCounts)};
}

double TScriptedDevice::SceneCounts(int32_t P, const TScanConditions& C) const {
    double Rate = Scene.DarkRate[P];
    // Skipping the term when no light arrives also keeps an infinite light rate from turning into
    // NaN through a product with 0.
    if (C.LightFactor != 0.0) Rate += Scene.LightRate[P] * C.LightFactor;
    return std::min(Scene.Offset + C.Time * Rate, C.Clip);
}

double TScriptedDevice::SceneCounts(int32_t P) {
    if (P < 0 || P >= MaxPixels) return 0;
    return SceneCounts(P, ScanConditions());
}

void TScriptedDevice::TakeScan() {
    const TScanConditions C = ScanConditions();
    for (int32_t P = 0; P < MaxPixels; ++P) FScan[P] = SceneCounts(P, C);
}

int32_t TScriptedDevice::StartMeasure() {
    TLumoHardwarePrim::StartMeasure();
    SetError(0);
    // Runs before the failures are looked up and before the counter moves on, so the callback can
    // change the scene for this very scan, or fail it with FailStart(0, Code).
    if (BeforeScan) BeforeScan(FStarts);
    int16_t Code = 0;
    // A scripted start failure is used once and takes precedence over the short scan limit, which
    // stays until ClearFailures.
    if (auto It = FStartFailures.find(FStarts); It != FStartFailures.end()) {
        Code = It->second;
        FStartFailures.erase(It);
    }
    if (Code == 0 && FShortScanLimit && GetIntegrationTime() < *FShortScanLimit)
        Code = FShortScanCode;
    // Failed starts are counted as well, so the numbers given to FailStart and BeforeScan cover
    // all starts.
    ++FStarts;
    Record(TScriptedOp::StartMeasure, Code);
    FHasData = Code == 0;
    if (Code != 0) {
        SetError(Code);
        return Code;
    }
    TakeScan();
    return 0;
}

bool TScriptedDevice::GetHasData() {
    Record(TScriptedOp::GetHasData);
    return FHasData;
}

bool TScriptedDevice::IsSpecialPixel(int32_t P) const {
    // Pixel 0 never counts as special, so a 0 in the list does not exclude it.
    return P != 0 && std::find(SpecialPixels.begin(), SpecialPixels.end(), P) != SpecialPixels.end();
}

void TScriptedDevice::ReadData() {
    Record(TScriptedOp::ReadData);
    // A read without a started scan reads the scene as it is now.
    if (!FHasData) TakeScan();
    FHasData = false;

    TLumoSet& Set = *CurrentSet;
    SetMaxAdcValue(0);
    SetMaxAdcPixel(0);
    // 0 means no explicit limit. With 4 dead and 50 visible pixels the default window is 4 to 53,
    // both ends included.
    const int32_t CheckFirst = GetCheckStart() != 0 ? GetCheckStart() : DeadPixels;
    const int32_t CheckLast =
        GetCheckStop() != 0 ? GetCheckStop() : int32_t{DeadPixels} + VisiblePixels - 1;
    const Extended Factor = CalculateFIAFactor();
    const double Offset = GetAmpOffset();
    const bool Linear = DoLinearization();
    int32_t L = 0;

    const int32_t Count = std::clamp<int32_t>(GetPixels(), 0, MaxPixels);
    for (int32_t P = 0; P < Count; ++P) {
        const double Counts = FScan[P];
        if (Counts > GetMaxAdcValue() && P >= CheckFirst && P <= CheckLast && !IsSpecialPixel(P)) {
            SetMaxAdcValue(SaturateInt32(Round(Counts)));
            SetMaxAdcPixel(P);
        }
        Extended Raw = Counts - Offset;
        if (Linear) Raw = Linearize(Linearity, Raw, L);
        Set.RawData[P] = static_cast<float>(Raw);
        // Computed from the stored float rather than from Raw, so Data matches what a caller would
        // derive from RawData.
        const Extended Scaled = Extended{Set.RawData[P]} * Factor;
        Set.Data[P] = static_cast<float>(
            MeasuringBackground ? Scaled : GetSensitivity(P) * (Set.Background[P] + Scaled));
    }
}

void TScriptedDevice::SetDensityFilter(int16_t Value) {
    TLumoHardwarePrim::SetDensityFilter(Value);
    SetActualFilter(Value);
    Record(TScriptedOp::SetDensityFilter);
    // The entry keeps the requested filter, whatever SetActualFilter made of it.
    FCalls.back().Filter = Value;
}

void TScriptedDevice::SetShutter(TShutterState Value) {
    TLumoHardwarePrim::SetShutter(Value);
    // Recorded after the base call, so the entry shows the new shutter state.
    Record(TScriptedOp::SetShutter);
}

double TScriptedDevice::GetExternalADC(int32_t Channel) {
    Record(TScriptedOp::GetExternalADC);
    if (Channel == 0 && Temperature) return *Temperature;
    return TLumoHardwarePrim::GetExternalADC(Channel);
}

}  // namespace lumo::test
