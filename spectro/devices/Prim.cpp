// The device base class: class descriptor, construction and destruction, options, CCD
// temperature, device information and the base answers of the hardware operations.

#include "devices/Prim.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/zkNumNode.h"
#include "rtl/Format.h"

namespace lumo {

// Creates and tears down devices through their class descriptor and supplies the answers a device
// class inherits until it overrides them. Creation allocates the object, runs the virtual
// construction steps and frees it again if one of them throws; freeing runs the virtual
// destruction steps at most once. Construction fills the device-wide tables first, then makes the
// first parameter set, through which many later setters write. Temperature reads share a cached
// reading and its time stamp, and failures are reported by exception, by the stored error or by a
// return code, depending on the method.
bool SpecialIgnoreIAFactor = false;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Clamps before narrowing, so a 64-bit result too large for int32 becomes the nearest limit
// instead of wrapping to the other sign.
int32_t SaturateInt32(int64_t Value) {
    return static_cast<int32_t>(std::clamp<int64_t>(Value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

const TTypeInfo* TypeInfoTVISOType() {
    // The names stand in the enumeration's ordinal order, so ttVISO150 follows ttVISO200; a new
    // value needs its name at the same position.
    static const TTypeInfo Info =
        EnumTypeInfo("TVISOType", {"ttNone", "ttVISO100", "ttVISO200", "ttVISO150"});
    return &Info;
}

// ---- Class descriptor ----

int32_t TLumoClass::GetDeviceTypeOption(int32_t) const { return -1; }

std::string TLumoClass::GetDeviceTypeOptionName(int32_t) const { return "unknown"; }

TLumoHardwarePrim* TLumoClass::Create(TComponentBase*) const {
    TLumoHardwarePrim* Device = NewInstance_();
    try {
        Device->Init();
        Device->AfterConstruction();
    } catch (...) {
        Device->Free();
        throw;
    }
    return Device;
}

const TLumoClass* TLumoHardwarePrim::StaticClass() {
    static const TLumoClass Class(
        "TLumoHardwarePrim", TComponentBase::StaticClass(), &TLumoHardwarePrim::NewInstance,
        {OrdProp<TLumoHardwarePrim>("VISOType", TypeInfoTVISOType(), &TLumoHardwarePrim::VISOType,
                                    &TLumoHardwarePrim::VISOType)});
    return &Class;
}

// ---- Construction and destruction ----

void TLumoHardwarePrim::Init() {
    const TLumoClass* Class = ClassType();
    SpareState = 0;
    IntTimeMax = 65535;
    AdcBits = 15;
    AdcShift = 0;
    FilterNames.clear();
    WLCalibration.Clear();
    BoxCarCount = 0;
    // No parameter set exists yet, so the background flag this call may raise is not stored; it is
    // set explicitly once there is a set.
    SetOptions(Class->DefaultOptions());
    DensityFilter = -1;
    SpectralSensitivity.fill(1.0f);
    Transmission.fill(1.0f);
    for (TFloatArray& Filter : DensitySpectral) Filter.fill(1.0f);

    // Must come before the lines that write through CurrentSet, which is null until this call.
    SetParamSets(1);
    CurrentSet->NewDensityFilter = 0;
    CurrentSet->IntegrationTime = 0;
    SetNeedBackground(true);
    SetDCCCDTemperature(NaN);
    CCDTemperature = NaN;
    SetForceFilter(false);

    CIEWeights = {};
    ScotopicVLambda = {};
    SetColormetricStart(380);
    SetColormetricStop(780);
    Viso100Factors.fill(1.0);
    for (int32_t P = 0; P < MaxPixels; ++P) XArray[P] = static_cast<float>(P);
    DensityFactors.fill(1.0);
    WLCoefficients = {0, 1, 0, 0, 0};
    SetSkipLevel(-3.4E38);
    SetSkipLevelEnabled(false);
    SetScanMode(smContinuous);
    ClearLinearityCalibration();
    SpecialPixels.fill(0);
    CreateDataNode();

    Enabled = true;
    AutoIntegrationMinLevel = 0.5;
    AutoIntegrationMaxLevel = 1.0;
    AccumulationsMax = Class->DefaultAccumulationsMax();
    // The clamp precedes the 8-bit cast because a subclass may answer any int32; 300 would
    // otherwise be stored as 44 instead of 100.
    RelativeSaturationMin = static_cast<uint8_t>(std::clamp(Class->DefaultRelativeSaturationMin(), 0, 100));
    RelativeSaturationMax = static_cast<uint8_t>(std::clamp(Class->DefaultRelativeSaturationMax(), 0, 100));
    SetVisiblePixels(1);
    GenerateDefaultBackgroundArray();
    // Needs the default array built just before, since back() on an empty vector is undefined. Its
    // last time is 5000 ms, so min(65535, 5000) passes 5000.
    SetAutoIntegrationTimeMax(std::min(IntTimeMax, BackgroundArray.back().Ms));
    BackgroundRemeasureInterval = 1800000;
    TemperatureFit = TZkNumNode::Create("TempeatureFit", nullptr, 0, 1, dtExtended, {dnaSystem});
    TemperatureFit->Lock();
    AcqStateLine = 1;
    BusyStateLine = 2;
    AcqStateLinePolarity = true;
    BusyStateLinePolarity = true;
    SetTimeout(5000);
}

void TLumoHardwarePrim::Destroy() noexcept {
    MultiTrackDone();
    ClearParamSets();
    FilterNames.clear();
    FreeAndNil(DataNode);
    WLCalibration.Clear();
    FreeAndNil(TemperatureFit);
}

// Destroy is called from here and not from a destructor, where a subclass's override would no
// longer be reached. The flag is set first, so a nested call does not repeat the steps.
void TLumoHardwarePrim::Free() noexcept {
    if (!Destroyed) {
        Destroyed = true;
        Destroy();
    }
    TComponentBase::Free();
}

void TLumoHardwarePrim::ClearParamSets() noexcept {
    // Cleared before the list frees the sets, so the pointer does not dangle.
    CurrentSet = nullptr;
    ParamList.clear();
    ParamSetIndex = 0;
}

// ---- Options and device state ----

void TLumoHardwarePrim::SetOptions(TsoOptions Value) {
    const bool Before = Options.Contains(soUseDarkcurrentArray);
    Options = Value;
    const bool After = Value.Contains(soUseDarkcurrentArray);
    // Only a change of the option touches the flag. Switching the array on with stamp 0 asks for a
    // background, with a nonzero stamp it clears the request, and switching it off asks again.
    if (Before != After) SetNeedBackground(!After || DarkArrayTimeStamp == 0);
}

int32_t TLumoHardwarePrim::GetAutoFlowTime() {
    // Calculated in 64 bits: 100 ms with 4 accumulations gives 500, while 65535 ms with 65535
    // accumulations exceeds int32 and gives 2147483647.
    return SaturateInt32(int64_t{GetIntegrationTime()} * (int64_t{GetAccumulations()} + 1));
}

void TLumoHardwarePrim::SetError(int32_t Value) {
    // Saturation keeps the sign, which matters because a negative Error means failure: 40000
    // becomes 32767, where a plain cast would give -25536.
    Error = static_cast<int16_t>(std::clamp<int32_t>(Value, std::numeric_limits<int16_t>::min(),
                                                     std::numeric_limits<int16_t>::max()));
}

bool TLumoHardwarePrim::GetDigitalOut(int16_t Pin) {
    throw Exception(Format("GetDigitalOut: Invalid Pin %d", {Pin}), ErrorOutOfRange);
}

bool TLumoHardwarePrim::GetDigitalIn(int16_t Pin) {
    throw Exception(Format("GetDigitalIn: Invalid Pin %d", {Pin}), ErrorOutOfRange);
}

void TLumoHardwarePrim::SetDigitalOut(int16_t Pin, bool) {
    throw Exception(Format("SetDigitalOut: Invalid Pin %d", {Pin}), ErrorOutOfRange);
}

double TLumoHardwarePrim::GetExternalADC(int32_t) {
    // Stored before raising, so Error still holds the code after a caller catches the exception.
    SetError(ErrorNoExternalADC);
    RaiseLumoError(ErrorNoExternalADC);
}

int32_t TLumoHardwarePrim::StartMeasure() {
    AcqTime = 0;
    return 0;
}

void TLumoHardwarePrim::ReadData() { throw Exception("Abstract Error"); }

int16_t TLumoHardwarePrim::Initialize(bool) { return -1; }

void TLumoHardwarePrim::ForceInitialized() {
    if (Initialized) return;
    // The return value is ignored and the Initialized field decides, so an override of Initialize
    // has to set it on success. The base version does not, and a plain base device raises here.
    Initialize(true);
    if (!Initialized) throw ELumoError("Failed to initialize Hardware", ErrorInterfaceNotFound);
}

bool TLumoHardwarePrim::WriteI2CEProm(uint8_t, const void*, uint16_t, uint16_t, uint16_t) {
    return false;
}

bool TLumoHardwarePrim::ReadI2CEProm(uint8_t, void*, uint16_t, uint16_t, uint16_t) {
    return false;
}

bool TLumoHardwarePrim::WriteI2C(uint8_t, const void*, uint16_t) { return false; }

bool TLumoHardwarePrim::ReadI2C(uint8_t, void*, uint16_t) { return false; }

// ---- Device information ----

std::string TLumoHardwarePrim::GetDeviceSerialNumber(int32_t Index) {
    switch (Index) {
        case 0:
            return DeviceSerial;
        // The fields are joined without a space after the semicolon, as in "ADC-Bits:
        // 15;MaxAdcRange: ...", and the two VISO fields appear only when a probe type is set.
        case 2: {
            std::string Text = Format("Type: %s;", {TypeName}) + Format("ADC-Bits: %d;", {AdcBits}) +
                               Format("MaxAdcRange: %d;", {MaxCounts}) +
                               Format("SerialNumber: %s;", {DeviceSerial});
            if (VISOType != ttNone)
                Text += Format("VISOType: %s;", {GetEnumName(TypeInfoTVISOType(), VISOType)}) +
                        Format("VISOSerial: %s;", {VisoSerial});
            return Text + Format("Pixels: %d;", {GetPixels()}) +
                   Format("ActivePixels: %d;", {VisiblePixels});
        }
        case 4:
            return VisoSerial;
        default:
            return "";
    }
}

bool TLumoHardwarePrim::SetDeviceSerialNumber(int32_t, const std::string&) { return false; }

// ---- CCD temperature ----

double TLumoHardwarePrim::GetCurrentCCDTemperature() {
    // Stamped before the read, so an attempt that gives NaN or throws also starts a new update
    // interval.
    CCDTemperatureTime = Now();
    if (!GetOptions().Contains(soGetTemperature)) {
        CCDTemperature = NaN;
        return NaN;
    }
    CCDTemperature = GetExternalADC(0);
    return CheckCCDTemperature(CCDTemperature);
}

double TLumoHardwarePrim::CheckCCDTemperature(double Reading) const {
    // NaN compares false and passes through as "not read"; a reading equal to the maximum is
    // accepted too.
    if (Reading > MaxCCDTemperature)
        throw Exception(Format("CCD Temperature %g", {Reading}), ErrorCCDTemperature);
    return Reading;
}

double TLumoHardwarePrim::GetCCDTemperature() {
    // With the base interval, a reading exactly 30000 ms old is still reused. The stored value is
    // returned without another limit check.
    if (MillisecondsBetween(Now(), CCDTemperatureTime) > GetCCDTemperatureUpdateTime())
        return GetCurrentCCDTemperature();
    return CCDTemperature;
}

// ---- Multitrack ----

int32_t TLumoHardwarePrim::MultiTrackDone() {
    MultiTrackData.clear();
    // clear() alone keeps the capacity; this asks the vector to give the memory back.
    MultiTrackData.shrink_to_fit();
    MultiTrackCount = 0;
    return 0;
}

// Unlike the digital-line methods, this reports the missing support as a return code, so callers
// must check the result.
int32_t TLumoHardwarePrim::MultiTrackReadData(int32_t) { return ErrorMultitrackNotSupported; }

int32_t TLumoHardwarePrim::MultiTrackCopyData(int32_t) { return ErrorMultitrackNotSupported; }

}  // namespace lumo
