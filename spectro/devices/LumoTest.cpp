#include "devices/LumoTest.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <span>
#include <utility>

#include "base/zkData.h"
#include "base/zkDebug.h"
#include "base/zkIniFiles.h"
#include "base/zkNumNode.h"
#include "base/zkSysUtils.h"
#include "devices/LargestCount.h"
#include "devices/LumoDeviceList.h"
#include "rtl/FileNames.h"
#include "rtl/Format.h"
#include "rtl/Random.h"

namespace lumo {

namespace {

TZkDataNode* TestSpectra = nullptr;

// Test spectra are numbered 1 .. 99; loading stops at the first number without a file.
constexpr int32_t LastTestSpectrum = 99;
// The largest count of a replayed spectrum without a signal level of its own.
constexpr int32_t DefaultSignalLevel = 10000;

void DebugFailure(std::string_view Fmt, std::initializer_list<FormatArg> Args) {
    if (DebugLogLevel >= 1)
        if (TzkDebugController* Controller = ZkDebugController()) Controller->DebugError(nullptr, Fmt, Args);
}

// A count rounded half to even into a multitrack word (0 .. 65535); 0 for NaN.
uint16_t RoundWord(Extended Value) {
    if (std::isnan(Value)) return 0;
    return static_cast<uint16_t>(Round(std::clamp<Extended>(Value, 0, 65535)));
}

// A replayable spectrum: a numeric node with a column (wavelength) and a row (signal).
bool IsSpectrum(const TZkDataNode* Node) {
    return dynamic_cast<const TZkNumNode*>(Node) && Node->GetXDim() > 0 && Node->GetYDim() > 0;
}

void LoadTestSpectra() {
    TestSpectra = TZkDataNode::Create("LoadedTestSpectra", nullptr, {dnaSystem});
    const std::string Home = HomePath();
    for (int32_t N = 1; N <= LastTestSpectrum; ++N) {
        const std::string Name = Format("%sTest%.2d.krd", {Home, N});
        if (!FileExists(Name)) break;
        TZkDataNode* Loaded = nullptr;
        try {
            TLumoHardwarePrim::LoadData(Name, Loaded);
        } catch (const std::exception& E) {
            DebugFailure("Test spectrum \"%s\" skipped: %s", {Name, E.what()});
            continue;
        }
        TZkNodePtr Tree(Loaded);
        if (!Tree) continue;
        if (!IsSpectrum(Tree.get())) {
            DebugFailure("Test spectrum \"%s\" skipped: no curve", {Name});
            continue;
        }
        Tree->SetOwner(TestSpectra);
        Tree.release();
    }
}

// The linearity table applied to V, the table position L carried from pixel to pixel.
Extended Linearize(const TRecArray& Table, Extended V, int32_t& L) {
    while (L > 0 && V < Table[L - 1].Counts) --L;
    while (V > Table[L].Counts && L < LinearityCount - 1) ++L;
    if (L == 0) return V * Table[0].Factor;
    return V * (Table[L - 1].Factor + Table[L].Slope * (V - Table[L - 1].Counts));
}

}  // namespace

TZkDataNode* TestSpectraRootNode() { return TestSpectra; }

// ---- Class ----

int32_t TLumo7BTestPrimClass::GetInterfaceTypeID() const { return DemoInterfaceType; }

const TLumo7BTestPrimClass* TLumo7BTestPrim::StaticClass() {
    static const TLumo7BTestPrimClass Class("TLumo7BTestPrim", TLumoHardwarePrim::StaticClass(),
                                            &TLumo7BTestPrim::NewInstance);
    return &Class;
}

void TLumo7BTestPrim::Init() {
    TLumoHardwarePrim::Init();
    if (!TestSpectra) LoadTestSpectra();
    SetShutter(ssOff);
}

// ---- Fixed answers ----

TFlashType TLumo7BTestPrim::GetFlashType() {
    FlashType = ftNone;
    return FlashType;
}

void TLumo7BTestPrim::SetDensityFilter(int16_t Value) {
    TLumoHardwarePrim::SetDensityFilter(Value);
    SetActualFilter(Value);
}

void TLumo7BTestPrim::LoadConfigFromIni(TZkIniFile& Ini) {
    TLumoHardwarePrim::LoadConfigFromIni(Ini);
    LoadSpecialPixels(Ini);
}

double TLumo7BTestPrim::GetExternalADC(int32_t) { return Random(7) - 15; }

int32_t TLumo7BTestPrim::StartMeasure() {
    GetScanIntegrationTime();
    SetError(0);
    SetScanStartTime(GetTimer(0));
    return 0;
}

int16_t TLumo7BTestPrim::Initialize(bool) {
    SetOptions(GetOptions() + TsoOptions{soGetTemperature});
    Initialized = true;
    return 0;
}

// ---- Scans ----

int32_t TLumo7BTestPrim::PixelCount() { return std::clamp<int32_t>(GetPixels(), 0, MaxPixels); }

std::pair<int32_t, int32_t> TLumo7BTestPrim::CheckWindow() const {
    return {GetCheckStart() != 0 ? GetCheckStart() : DeadPixels,
            GetCheckStop() != 0 ? GetCheckStop() : DeadPixels + VisiblePixels - 1};
}

void TLumo7BTestPrim::ReadData() {
    // The demo's scan is made here: a time it cannot take is refused before anything changes.
    GetScanIntegrationTime();
    SetMaxAdcValue(0);
    SetMaxAdcPixel(0);
    const auto [CheckFirst, CheckLast] = CheckWindow();
    if (TestSpectra && TestSpectra->GetNodeCount() > 0) {
        const int32_t Count = TestSpectra->GetNodeCount();
        ReplayTestSpectrum(TestSpectra->GetNode(Count > 1 ? Random(Count) : 0), CheckFirst, CheckLast);
    } else {
        Synthesise(CheckFirst, CheckLast);
    }
    ReplaceSpecialPixels();
    SetAcqTime(StopTime(ScanStartTime));
}

// The spectrum's row 0 at each pixel's wavelength, 0 outside its range; data equal the counts.
void TLumo7BTestPrim::ReplayTestSpectrum(TZkDataNode* Spectrum, int32_t CheckFirst, int32_t CheckLast) {
    TLumoSet& Set = *CurrentSet;
    TLargestCount Largest;
    const int32_t P = PixelCount();
    const Extended First = Spectrum->GetX(0);
    const Extended Last = Spectrum->GetX(Spectrum->GetXDim() - 1);
    for (int32_t Pixel = 0; Pixel < P; ++Pixel) {
        const double Nm = GetXArray(Pixel);
        const float Raw = Nm < First || Nm > Last ? 0.0f : SingleOrZero(Spectrum->ResampleXPrim(Nm, 0));
        Set.RawData[Pixel] = Raw;
        Set.Data[Pixel] = Raw;
        if (Pixel >= CheckFirst && Pixel <= CheckLast) Largest.Offer(Raw, Pixel);
    }
    Largest.Store(*this);
    int32_t Level = DefaultSignalLevel;
    const TZkDataNode* Signal = Spectrum->FindNode("Measurement Conditions\\Signal Level (Counts)");
    if (Signal && Signal->GetXDim() > 0 && Signal->GetYDim() > 0) {
        try {
            Level = RoundCount(Signal->GetExtended(0, 0));
        } catch (const Exception&) {
            // A level that is no number counts as none.
        }
    }
    SetMaxAdcValue(Level);
}

// A raised cosine, lowest at pixel 0 and highest at pixel P / 2, plus noise; about half the ADC
// range at 200 ms with the shutter open. Only noise with the shutter closed.
void TLumo7BTestPrim::Synthesise(int32_t CheckFirst, int32_t CheckLast) {
    TLumoSet& Set = *CurrentSet;
    const int32_t P = PixelCount();
    const Extended F = CalculateFIAFactor();
    const int32_t T = GetIntegrationTime();
    const double K = static_cast<double>(T) * (static_cast<double>(MaxCounts) / 4) / 200;
    // At a time of 0 the noise term would divide by zero.
    const double NoisePerR = T > 0 ? static_cast<double>(GetIntTimeMin()) / T : 0.0;
    const bool Dark = GetShutter() == ssOn;
    const bool ApplyLinearity = DoLinearization();
    TLargestCount Largest;
    int32_t L = 0;
    for (int32_t Pixel = 0; Pixel < P; ++Pixel) {
        const double N = NoisePerR * Random();
        Extended V;
        if (Dark) {
            V = N * K;
        } else {
            const Extended Angle = 2 * std::numbers::pi_v<Extended> * Pixel / P;
            V = (1.0001L - std::cos(Angle) + N) * K;
        }
        if (Pixel >= CheckFirst && Pixel <= CheckLast) Largest.Offer(V, Pixel);
        if (ApplyLinearity) V = Linearize(Linearity, V, L);
        const float Raw = SingleOrZero(V);
        Set.RawData[Pixel] = Raw;
        Set.Data[Pixel] = SingleOrZero(static_cast<double>(Raw) * GetSensitivity(Pixel) * static_cast<double>(F));
    }
    Largest.Store(*this);
}

// Each special pixel inside the sensor becomes the mean of its neighbours, in list order.
void TLumo7BTestPrim::ReplaceSpecialPixels() {
    TLumoSet& Set = *CurrentSet;
    const int32_t P = PixelCount();
    for (const int16_t D : SpecialPixels) {
        if (D <= 0 || D >= P - 1) continue;
        Set.RawData[D] = static_cast<float>((static_cast<double>(Set.RawData[D - 1]) + Set.RawData[D + 1]) / 2);
        Set.Data[D] = static_cast<float>((static_cast<double>(Set.Data[D - 1]) + Set.Data[D + 1]) / 2);
    }
}

// ---- Multitrack ----

int32_t TLumo7BTestPrim::MultiTrackReadData(int32_t Track) {
    ReadData();
    if (Track < 0 || Track >= MultiTrackCount) return ErrorMultitrackInvalidTrack;
    const std::span<uint16_t> Row = MultiTrackRow(Track);
    const size_t N = std::min<size_t>(static_cast<size_t>(PixelCount()), Row.size());
    for (size_t Pixel = 0; Pixel < N; ++Pixel) Row[Pixel] = RoundWord(CurrentSet->RawData[Pixel]);
    return 0;
}

int32_t TLumo7BTestPrim::MultiTrackCopyData(int32_t Track) {
    if (Track < 0 || Track >= MultiTrackCount) return ErrorMultitrackInvalidTrack;
    TLumoSet& Set = *CurrentSet;
    const std::span<uint16_t> Row = MultiTrackRow(Track);
    const int32_t P = PixelCount();
    const Extended F = CalculateFIAFactor(MultiTrackSet);
    const auto [CheckFirst, CheckLast] = CheckWindow();
    TLargestCount Largest;
    for (int32_t Pixel = 0; Pixel < P; ++Pixel) {
        const float Raw = static_cast<size_t>(Pixel) < Row.size() ? Row[Pixel] : 0.0f;
        Set.RawData[Pixel] = Raw;
        Set.Data[Pixel] = SingleOrZero(static_cast<double>(Raw) * GetSensitivity(Pixel) * static_cast<double>(F));
        if (Pixel >= CheckFirst && Pixel <= CheckLast) Largest.Offer(Raw, Pixel);
    }
    Largest.Store(*this);
    KeepSpectrum(MultiTrackSet, MultiTrackSet.NewDensityFilter);
    return 0;
}

// ---- Start-up ----

void InitializeLumoTest() { InternalDeviceList().AddClass(TLumo7BTestPrim::StaticClass()); }

void FinalizeLumoTest() noexcept {
    if (TestSpectra) TestSpectra->Free();
    TestSpectra = nullptr;
}

}  // namespace lumo
