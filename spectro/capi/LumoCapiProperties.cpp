// One function per device property (kept unexported) and the VISO spot and field-of-view
// computation. The property functions store no failure: they pass no device to the error handler.
#include <optional>

#include "capi/LumoCapiParams.h"

namespace lumo::capi {

namespace {

// A getter's frame: the value Get reads from the device, or on failure the code converted to
// T, or Failed where given.
template <class T, class Fn>
T Read(int32_t Handle, Fn&& Get, std::optional<T> Failed = std::nullopt) noexcept {
    try {
        // The lookup sits inside the try, so a failed lookup and a failed read end in the same
        // handler. The cast brings fields of other types, such as the trigger source enumeration,
        // to the C return type.
        return static_cast<T>(Get(*FindLumoDevice(Handle, true)));
    } catch (...) {
        // Called even where Failed replaces the code, so the handler sees the failure either way.
        const int32_t Code = HandleException();
        // The optional tells "no substitute" apart from a substitute of 0.0. Without one, a double
        // getter answers code -57 as -57.0, which a caller can only tell from a reading by knowing
        // the codes.
        return Failed ? *Failed : static_cast<T>(Code);
    }
}

// A setter's frame: failures are only logged.
template <class Fn>
void Write(int32_t Handle, Fn&& Set) noexcept {
    try {
        Set(*FindLumoDevice(Handle, true));
    } catch (...) {
        // The code is dropped because the setters return nothing; a caller gets no sign that the
        // value was not taken.
        HandleException();
    }
}

using D = TLumoHardwarePrim;

}  // namespace

}  // namespace lumo::capi

using namespace lumo;
using namespace lumo::capi;

extern "C" {

int32_t lumoGetModel(int32_t handle) noexcept {
    return Read<int32_t>(handle, [](D& d) { return d.Model; });
}
int32_t lumoGetAdcBits(int32_t handle) noexcept {
    return Read<int32_t>(handle, [](D& d) { return d.AdcBits; });
}
int32_t lumoGetPixels(int32_t handle) noexcept {
    return Read<int32_t>(handle, [](D& d) { return d.GetPixels(); });
}
int32_t lumoGetIntTimeMin(int32_t handle) noexcept {
    return Read<int32_t>(handle, [](D& d) { return d.GetIntTimeMin(); });
}
int32_t lumoGetIntTimeMax(int32_t handle) noexcept {
    return Read<int32_t>(handle, [](D& d) { return d.IntTimeMax; });
}
int32_t lumoGetDeadPixels(int32_t handle) noexcept {
    return Read<int32_t>(handle, [](D& d) { return d.DeadPixels; });
}
int32_t lumoGetVisiblePixels(int32_t handle) noexcept {
    return Read<int32_t>(handle, [](D& d) { return d.VisiblePixels; });
}
// Reads the MaxCounts field, while lumoGetMaxAdcValue asks the device's GetMaxAdcValue; the two
// are separate sources and should not be merged on the strength of their names.
int32_t lumoGetAdcRange(int32_t handle) noexcept {
    return Read<int32_t>(handle, [](D& d) { return d.MaxCounts; });
}

// Does not use Read, because the result is text in the caller's buffer and the return value is
// that buffer, not a code.
char* lumoGetCalibrationUnit(int32_t handle, char* buffer, uint16_t size) noexcept {
    if (buffer) CopyTextA("", buffer, size);
    try {
        CopyTextA(FindLumoDevice(handle, true)->CalibrationUnit, buffer, size);
    } catch (...) {
        HandleException();
    }
    // Returned on success and on failure alike, so a failed lookup looks to the caller like an
    // empty unit.
    return buffer;
}
// Assigns the field directly, with no device setter in between, so no device code runs on the
// change.
void lumoSetCalibrationUnit(int32_t handle, const char* unit) noexcept {
    Write(handle, [&](D& d) { d.CalibrationUnit = AnsiText(unit); });
}

int32_t lumoGetMaxAdcValue(int32_t handle) noexcept {
    return Read<int32_t>(handle, [](D& d) { return d.GetMaxAdcValue(); });
}
int32_t lumoGetIntegrationTime(int32_t handle) noexcept {
    return Read<int32_t>(handle, [](D& d) { return d.GetIntegrationTime(); });
}
void lumoSetIntegrationTime(int32_t handle, int32_t value) noexcept {
    Write(handle, [&](D& d) { d.SetIntegrationTime(value); });
}
int32_t lumoGetAccumulations(int32_t handle) noexcept {
    return Read<int32_t>(handle, [](D& d) { return d.GetAccumulations(); });
}
void lumoSetAccumulations(int32_t handle, int32_t value) noexcept {
    Write(handle, [&](D& d) { d.SetAccumulations(value); });
}
int32_t lumoGetCheckStart(int32_t handle) noexcept {
    return Read<int32_t>(handle, [](D& d) { return d.GetCheckStart(); });
}
// Only the low 16 bits reach the device, read as signed: 70000 becomes 4464 and 40000 becomes
// -25536. The parameter is 32 bits wide only in the C signature.
void lumoSetCheckStart(int32_t handle, int32_t value) noexcept {
    Write(handle, [&](D& d) { d.SetCheckStart(Cut16(value)); });
}
int32_t lumoGetCheckStop(int32_t handle) noexcept {
    return Read<int32_t>(handle, [](D& d) { return d.GetCheckStop(); });
}
void lumoSetCheckStop(int32_t handle, int32_t value) noexcept {
    Write(handle, [&](D& d) { d.SetCheckStop(Cut16(value)); });
}
int32_t lumoGetTriggerSource(int32_t handle) noexcept {
    return Read<int32_t>(handle, [](D& d) { return d.TriggerSource; });
}
void lumoSetTriggerSource(int32_t handle, int32_t value) noexcept {
    // The low byte as it is: the enumeration's fixed base takes every byte.
    Write(handle, [&](D& d) { d.SetTriggerSource(static_cast<TTriggerSource>(Cut8(value))); });
}
int32_t lumoGetDelayTime(int32_t handle) noexcept {
    return Read<int32_t>(handle, [](D& d) { return d.GetDelayTime(); });
}
// Cut to signed 16 bits like the check limits, so 32767 is the largest delay that arrives
// unchanged; 32768 becomes -32768.
void lumoSetDelayTime(int32_t handle, int32_t value) noexcept {
    Write(handle, [&](D& d) { d.SetDelayTime(Cut16(value)); });
}
int32_t lumoGetFlashDelayTime(int32_t handle) noexcept {
    return Read<int32_t>(handle, [](D& d) { return d.GetFlashDelayTime(); });
}
void lumoSetFlashDelayTime(int32_t handle, int32_t value) noexcept {
    Write(handle, [&](D& d) { d.SetFlashDelayTime(Cut16(value)); });
}
// The low 32 bits are returned as signed, so a timeout above 2147483647 reads as negative and can
// look like a failure code.
int32_t lumoGetTimeout(int32_t handle) noexcept {
    return Read<int32_t>(handle, [](D& d) { return Cut32(d.Timeout); });
}
// The signed argument is reinterpreted, not clamped: -1 becomes 4294967295. Reading that value
// back through lumoGetTimeout gives -1 again.
void lumoSetTimeout(int32_t handle, int32_t value) noexcept {
    Write(handle, [&](D& d) { d.SetTimeout(static_cast<uint32_t>(value)); });
}
int32_t lumoGetACQTime(int32_t handle) noexcept {
    return Read<int32_t>(handle, [](D& d) { return Cut32(d.AcqTime); });
}
// Keeps the low 32 bits as signed, so differences between two start times should be taken in
// 32-bit unsigned arithmetic to survive a wrap.
int32_t lumoGetStartTime(int32_t handle) noexcept {
    return Read<int32_t>(handle, [](D& d) { return Cut32(d.ScanStartTime); });
}
int32_t lumoGetViso100(int32_t handle) noexcept {
    return Read<int32_t>(handle, [](D& d) { return d.GetViso100(); });
}
// Keeps the low byte only: 257 selects the same value as 1, and -1 arrives as 255.
void lumoSetViso100(int32_t handle, int32_t value) noexcept {
    Write(handle, [&](D& d) { d.SetViso100(Cut8(value)); });
}
double lumoGetViso100Distance(int32_t handle) noexcept {
    return Read<double>(handle, [](D& d) { return d.GetViso100Distance(); });
}
void lumoSetViso100Distance(int32_t handle, double value) noexcept {
    Write(handle, [&](D& d) { d.SetViso100Distance(value); });
}
// With 0.0 as the substitute, a failure reads as no offset instead of a code that could enter a
// calculation; the caller cannot tell it from a true zero.
double lumoGetAmpOffset(int32_t handle) noexcept {
    return Read<double>(handle, [](D& d) { return d.GetAmpOffset(); }, 0.0);
}
double lumoGetColormetricStart(int32_t handle) noexcept {
    return Read<double>(handle, [](D& d) { return d.GetColormetricStart(); });
}
void lumoSetColormetricStart(int32_t handle, double value) noexcept {
    Write(handle, [&](D& d) { d.SetColormetricStart(value); });
}
double lumoGetColormetricStop(int32_t handle) noexcept {
    return Read<double>(handle, [](D& d) { return d.GetColormetricStop(); });
}
void lumoSetColormetricStop(int32_t handle, double value) noexcept {
    Write(handle, [&](D& d) { d.SetColormetricStop(value); });
}
// Substitutes 0.0 on failure as lumoGetAmpOffset does; the other double getters here answer the
// code.
double lumoGetSkipLevel(int32_t handle) noexcept {
    return Read<double>(handle, [](D& d) { return d.SkipLevel; }, 0.0);
}
void lumoSetSkipLevel(int32_t handle, double value) noexcept {
    Write(handle, [&](D& d) { d.SetSkipLevel(value); });
}
// Answers 1 or 0, or the failure code, so a caller should compare with 1 instead of testing for
// nonzero.
int32_t lumoGetSkipLevelEnabled(int32_t handle) noexcept {
    return Read<int32_t>(handle, [](D& d) { return d.SkipLevelEnabled ? 1 : 0; });
}
// Compares the full 32 bits with 0, so 256 and -1 both switch it on; a cut to a byte first would
// turn 256 into off.
void lumoSetSkipLevelEnabled(int32_t handle, int32_t value) noexcept {
    Write(handle, [&](D& d) { d.SetSkipLevelEnabled(value != 0); });
}
double lumoGetAutoIntegrationLevel(int32_t handle) noexcept {
    return Read<double>(handle, [](D& d) { return d.AutoIntegrationMinLevel; });
}
// The value goes on undivided: a level of one half is 0.5 here, and 50 is passed on as 50, since
// PercentToFraction is not applied.
void lumoSetAutoIntegrationLevel(int32_t handle, double value) noexcept {
    Write(handle, [&](D& d) { d.SetAutoIntegrationMinLevel(value); });
}
int32_t lumoGetAutoIntegrationTimeMax(int32_t handle) noexcept {
    return Read<int32_t>(handle, [](D& d) { return d.AutoIntegrationTimeMax; });
}
void lumoSetAutoIntegrationTimeMax(int32_t handle, int32_t value) noexcept {
    Write(handle, [&](D& d) { d.SetAutoIntegrationTimeMax(value); });
}

// Works in two steps: the spot size follows from the distance and the aperture, then the field of
// view from the distance and that spot. Either output pointer may be null when the caller wants
// only the other result. Answers 0 on success.
int32_t lumoCalculateVISOParameter(int32_t handle, int32_t aperture, double distance, double* spotSize,
                                   double* fieldOfView) noexcept {
    // Kept outside the try so that the handler gets the device, unlike in the property functions
    // above; null there means that the lookup failed.
    TLumoHardwarePrim* Device = nullptr;
    try {
        Device = FindLumoDevice(handle, true);
        // Only the low byte of the aperture is used, so 258 counts as 2. The result is held in a
        // local because the second step needs it even when spotSize is null.
        const double Spot = Device->CalculateVISOSpotSize(distance, Cut8(aperture));
        // Written before the field of view is computed: if that step throws, spotSize already
        // holds its new value while fieldOfView is untouched, so callers should check the return
        // code before using either.
        if (spotSize) *spotSize = Spot;
        const double View = Device->CalculateVISOFieldOfView(distance, Spot);
        if (fieldOfView) *fieldOfView = View;
        return 0;
    } catch (...) {
        return HandleException(Device);
    }
}

}  // extern "C"
