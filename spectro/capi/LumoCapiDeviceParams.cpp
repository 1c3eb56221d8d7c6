// Device parameters by identifier (dpid): the device's geometry, limits, fitted parts, state,
// file names and serial texts, as doubles or texts, and the process-wide settings of the
// library's logging (204 .. 207), which need no device.
#include <algorithm>
#include <limits>

#include "base/zkDebugLogger.h"
#include "capi/LumoCapiParams.h"

namespace lumo::capi {

namespace {

// The floor that SetLoggingParameter puts under the maximum log size.
constexpr int32_t SmallestLogFileSize = 100000;

// Every use of the writer in this unit goes through here, so an absent writer becomes an exception
// that the callers turn into a result code, and not a null access.
TzkDebugLogger& Logger() {
    TzkDebugLogger* L = DebugLogger();
    if (!L) throw Exception("The log-file writer is not there");
    return *L;
}

// Names the ids that are answered without a device. The two switches below treat their default
// case as DpidBakFileMode, so an id added here needs a case of its own in both. The log file's
// name is a text and is handled by the text workers.
bool IsLoggingDpid(int32_t Dpid) {
    return Dpid == DpidDebugLogLevel || Dpid == DpidMaxLogFileSize || Dpid == DpidBakFileMode;
}

double GetLoggingParameter(int32_t Dpid) {
    switch (Dpid) {
        case DpidDebugLogLevel: return DebugLogLevel;
        case DpidMaxLogFileSize: return Logger().GetMaxLogFileSize();
        default: return static_cast<double>(Logger().GetBakFileMode());
    }
}

// Out-of-range sizes and modes are pulled to the nearest limit, not refused as an unknown
// parameter is.
void SetLoggingParameter(int32_t Dpid, double Value) {
    switch (Dpid) {
        case DpidDebugLogLevel: DebugLogLevel = Rounded32(Value); break;
        case DpidMaxLogFileSize: {
            // Saturated, so a huge size never wraps to a negative one.
            const int64_t Size = std::min<int64_t>(RoundedValue(Value), std::numeric_limits<int32_t>::max());
            // Setting a size also turns the size check on; nothing here turns it off again.
            Logger().SetAlwaysCheckLogFileSize(true);
            // The lower limit is applied in 64 bits and narrowed last: 5000 becomes 100000, a
            // negative size as well, and 3000000000 was already cut to 2147483647 above.
            Logger().SetMaxLogFileSize(static_cast<int32_t>(std::max<int64_t>(Size, SmallestLogFileSize)));
            break;
        }
        default:
            // The clamp comes before the cast, so the enum never gets a number outside
            // 0..bfmBAKTimeStamp: -3 gives 0.
            Logger().SetBakFileMode(
                static_cast<TzkLogDebugBakFileMode>(RoundedClamped(Value, 0, static_cast<int64_t>(bfmBAKTimeStamp))));
            break;
    }
}

// Packs the reasons into bits: 1 for a needed background, 2 for the temperature, so 3 means both
// and 0 none.
double BackgroundReasons(TLumoHardwarePrim& D) {
    // One call per reason, as each reason may change between the two questions.
    int32_t Bits = 0;
    if (D.GetDarkCurrentRemeasurementReasons().Contains(dcrrNeedBackground)) Bits |= 1;
    if (D.GetDarkCurrentRemeasurementReasons().Contains(dcrrTemperature)) Bits |= 2;
    return Bits;
}

// Numbers go out as double, which holds any int32_t exactly, and flags as 1 or 0. The default case
// has to raise, as there is no value to return after the switch; ids of text parameters end there
// too.
double GetDeviceParameter(TLumoHardwarePrim& D, int32_t Dpid) {
    switch (Dpid) {
        case DpidIntTimeMin: return D.GetIntTimeMin();
        case DpidIntTimeMax: return D.IntTimeMax;
        case DpidDeadPixels: return D.DeadPixels;
        case DpidVisiblePixels: return D.VisiblePixels;
        case DpidPixels: return D.GetPixels();
        case DpidParamSets: return D.GetParamSets();
        case DpidParamSetIndex: return D.ParamSetIndex;
        case DpidMaxCounts: return D.MaxCounts;
        case DpidAdcBits: return D.AdcBits;
        case DpidAlwaysForceFilter: return D.AlwaysForceFilter ? 1 : 0;
        case DpidTriggerCapabilities: return TriggerCapabilitiesToInt(D.GetTriggerCapabilities());
        case DpidAccumulationsMax: return D.AccumulationsMax;
        case DpidFilterFitted: return D.FilterFitted;
        case DpidShutterFitted: return D.ShutterFitted;
        case DpidAdcShift: return D.AdcShift;
        case DpidRelativeSaturationMin: return D.RelativeSaturationMin;
        case DpidRelativeSaturationMax: return D.RelativeSaturationMax;
        case DpidInterfaceVersion: return D.GetInterfaceVersion();
        case DpidTriggerDelayTimeMax: return D.GetTriggerDelayTimeMax();
        case DpidNeedBackground: return D.GetNeedBackground() ? 1 : 0;
        case DpidNeedDensityFilterChange: return D.GetNeedDensityFilterChange() ? 1 : 0;
        case DpidModel: return D.Model;
        case DpidFlipFlop: return D.GetFlipFlop() ? 1 : 0;
        case DpidTimer: return D.GetTimer(1);
        case DpidInterfaceType: return D.ClassType()->GetInterfaceTypeID();
        case DpidDeviceOption: return D.DeviceOption;
        case DpidInitialized: return D.Initialized ? 1 : 0;
        case DpidBackgroundReasons: return BackgroundReasons(D);
        case DpidIntegrationTimeStep: return D.IntegrationTimeStep;
        case DpidAbortFlipFlop: return D.AbortFlipFlop ? 1 : 0;
        case DpidVisoType: return D.VISOType;
        case DpidI2CControllerAddress: return D.GetI2CControllerAddress();
        case DpidFilterRetries: return D.FilterRetries;
        case DpidShutterRetries: return D.ShutterRetries;
        case DpidSpareState: return D.SpareState;
        default: RaiseInvalidParam();
    }
}

// Takes fewer ids than GetDeviceParameter: the model, the timer or the initialized state, for
// example, can be read but are refused here. Some ids go through a method of the device and others
// set the field directly, so a change to one path does not reach the other.
void SetDeviceParameter(TLumoHardwarePrim& D, int32_t Dpid, double Value) {
    switch (Dpid) {
        case DpidIntTimeMin: D.SetIntTimeMin(Rounded32(Value)); break;
        case DpidIntTimeMax: D.SetIntTimeMax(Rounded32(Value)); break;
        case DpidDeadPixels: D.SetDeadPixels(Rounded16(Value)); break;
        case DpidVisiblePixels: D.SetVisiblePixels(Rounded16(Value)); break;
        case DpidPixels: D.SetPixels(Rounded16(Value)); break;
        case DpidParamSets: D.SetParamSets(Rounded16(Value)); break;
        // Goes through SetParamSet and does not just write the index that the getter reads,
        // because the data and colour exports work on CurrentSet, which a bare index would not
        // move.
        case DpidParamSetIndex: D.SetParamSet(Rounded16(Value)); break;
        case DpidMaxCounts: D.MaxCounts = Rounded32(Value); break;
        case DpidAdcBits: D.SetAdcBits(Rounded32(Value)); break;
        case DpidAlwaysForceFilter: D.AlwaysForceFilter = Nonzero(Value); break;
        case DpidAccumulationsMax: {
            // No accumulations would make the acquisition factor divide by zero.
            const int32_t Max = Rounded32(Value);
            // Tested after rounding, so 0.4 counts as 0 and is refused; the former limit then
            // stays.
            if (Max < 1) RaiseInvalidParam();
            D.AccumulationsMax = Max;
            break;
        }
        case DpidFilterFitted: D.FilterFitted = Rounded16(Value); break;
        case DpidShutterFitted: D.ShutterFitted = Rounded16(Value); break;
        case DpidAdcShift: D.AdcShift = Rounded32(Value); break;
        // Clamped, not refused, so the narrowing to uint8_t cannot wrap: 250 is stored as 99 here
        // and as 100 for the maximum below.
        case DpidRelativeSaturationMin: D.RelativeSaturationMin = static_cast<uint8_t>(RoundedClamped(Value, 0, 99)); break;
        case DpidRelativeSaturationMax: D.RelativeSaturationMax = static_cast<uint8_t>(RoundedClamped(Value, 1, 100)); break;
        case DpidNeedBackground: D.SetNeedBackground(Nonzero(Value)); break;
        case DpidIntegrationTimeStep: D.IntegrationTimeStep = Rounded32(Value); break;
        case DpidAbortFlipFlop: D.SetAbortFlipFlop(Nonzero(Value)); break;
        case DpidFilterRetries: D.FilterRetries = Rounded32(Value); break;
        case DpidShutterRetries: D.ShutterRetries = Rounded32(Value); break;
        default: RaiseInvalidParam();
    }
}

std::string GetDeviceText(TLumoHardwarePrim& D, int32_t Dpid) {
    switch (Dpid) {
        case DpidDeviceSerial: return D.DeviceSerial;
        // Reads the same field as DpidVisoSerial but answers only for a ttVISO200; with any other
        // type the text is empty, which is not an error.
        case DpidViso200Serial: return D.VISOType == ttVISO200 ? D.VisoSerial : std::string();
        case DpidTransmissionFileName: return D.TransmissionFileName;
        case DpidConfigFileName: return D.ConfigFileName;
        case DpidCalibrationFileName: return D.CalibrationFileName;
        case DpidCalibrationUnit: return D.CalibrationUnit;
        case DpidAccessorySerial: return D.GetDeviceSerialNumber(1);
        case DpidTypeName: return D.TypeName;
        case DpidVisoSerial: return D.VisoSerial;
        default: RaiseInvalidParam();
    }
}

// The accessory serial, the type name and DpidVisoSerial have no case here, so they can be read
// but not set through this call.
void SetDeviceText(TLumoHardwarePrim& D, int32_t Dpid, const std::string& Text) {
    switch (Dpid) {
        case DpidDeviceSerial: D.DeviceSerial = Text; break;
        // Stored whatever the VISOType is. With another type DpidVisoSerial shows the text, while
        // DpidViso200Serial still reads as empty.
        case DpidViso200Serial: D.VisoSerial = Text; break;
        case DpidTransmissionFileName: D.TransmissionFileName = Text; break;
        case DpidConfigFileName: D.ConfigFileName = Text; break;
        case DpidCalibrationFileName: D.CalibrationFileName = Text; break;
        case DpidCalibrationUnit: D.CalibrationUnit = Text; break;
        // This id and the next start an action with the text as its argument. Nothing is kept as a
        // parameter here, and GetDeviceText has no case for them.
        case DpidDirectoryToDevice: D.DirectoryToDevice(Text); break;
        case DpidDeviceToDirectory: D.DeviceToDirecotry(Text); break;
        default: RaiseInvalidParam();
    }
}

// The writer goes off, takes the name, and comes on again only with a name.
void SetLogFileName(const std::string& Name) {
    TzkDebugLogger& L = Logger();
    L.SetEnabled(false);
    L.SetLogFileName(Name);
    // Asks the writer for the name it took instead of testing Name. Setting an empty name is thus
    // the way to switch the log file off.
    if (!L.GetLogFileName().empty()) L.SetEnabled(true);
}

// The text workers of the A and W forms: 0 with Text, or the code with Text unchanged.
int32_t GetDeviceParameterText(int32_t Handle, int32_t Dpid, std::string& Text) noexcept {
    // Stays null until the lookup succeeds, so a failure before that is stored on no device.
    TLumoHardwarePrim* Device = nullptr;
    try {
        // Answered before the lookup, so the log file's name can be read with any handle, even
        // before a device exists.
        if (Dpid == DpidLogFileName) {
            Text = Logger().GetLogFileName();
            return 0;
        }
        Device = FindLumoDevice(Handle, true);
        Text = GetDeviceText(*Device, Dpid);
        return 0;
    } catch (...) {
        return HandleException(Device);
    }
}

// The text parameters that name a file or a folder.
bool IsFileNameDpid(int32_t Dpid) {
    // Decides how the W forms carry the text, so a new file or folder id belongs in this list. A
    // name with "é" holds the UTF-8 bytes C3 A9: CopyFileNameW returns the one unit 00E9, while
    // CopyTextW would return 00C3 and 00A9.
    switch (Dpid) {
        case DpidTransmissionFileName:
        case DpidConfigFileName:
        case DpidCalibrationFileName:
        case DpidDirectoryToDevice:
        case DpidDeviceToDirectory:
        case DpidLogFileName: return true;
        default: return false;
    }
}

int32_t SetDeviceParameterText(int32_t Handle, int32_t Dpid, const TTextArg& Arg) noexcept {
    TLumoHardwarePrim* Device = nullptr;
    try {
        // Taken after the lookup, so that the device stores a name's refusal.
        const auto Take = [&] {
            const std::string Text = IsFileNameDpid(Dpid) ? Arg.FileName() : Arg.Text();
            // Traced after the conversion, so the log shows the text that is about to be set.
            TraceSetting("Setting dpid %d for Device %d to \"%s\"", Dpid, Handle, Text);
            return Text;
        };
        if (Dpid == DpidLogFileName) {
            // Take runs before SetLogFileName begins, so the trace of this change is issued while
            // the former log file is still in use.
            SetLogFileName(Take());
            return 0;
        }
        Device = FindLumoDevice(Handle, true);
        SetDeviceText(*Device, Dpid, Take());
        return 0;
    } catch (...) {
        return HandleException(Device);
    }
}

}  // namespace

}  // namespace lumo::capi

using namespace lumo;
using namespace lumo::capi;

extern "C" {

// A failure comes back as its code in the same double that carries values. The flag given to
// HandleException makes a privilege failure ErrorSysDriver instead of the exception's own code.
double lumoGetDeviceParameter(int32_t handle, int32_t dpid) noexcept {
    TLumoHardwarePrim* Device = nullptr;
    try {
        if (IsLoggingDpid(dpid)) return GetLoggingParameter(dpid);
        Device = FindLumoDevice(handle, true);
        return GetDeviceParameter(*Device, dpid);
    } catch (...) {
        return HandleException(Device, true);
    }
}

int32_t lumoSetDeviceParameter(int32_t handle, int32_t dpid, double value) noexcept {
    // Traced before the id and the handle are checked, so refused attempts are traced as well.
    TraceSetting("Setting dpid %d for Device %d to %g", dpid, handle, value);
    TLumoHardwarePrim* Device = nullptr;
    try {
        // The logging settings come before the lookup and so work without an open device.
        if (IsLoggingDpid(dpid)) {
            SetLoggingParameter(dpid, value);
            return 0;
        }
        Device = FindLumoDevice(handle, true);
        SetDeviceParameter(*Device, dpid, value);
        return 0;
    } catch (...) {
        return HandleException(Device, true);
    }
}

int32_t lumoGetDeviceParameterStringA(int32_t handle, int32_t dpid, char* buffer, int32_t size) noexcept {
    std::string Text;
    const int32_t Result = GetDeviceParameterText(handle, dpid, Text);
    // The buffer is written on success alone and keeps its content otherwise. A long text is cut
    // to size - 1 characters and ended with a zero, so size 8 holds 7.
    if (Result == 0) CopyTextA(Text, buffer, size);
    return Result;
}

int32_t lumoGetDeviceParameterStringW(int32_t handle, int32_t dpid, uint16_t* buffer, int32_t size) noexcept {
    std::string Text;
    const int32_t Result = GetDeviceParameterText(handle, dpid, Text);
    // Both functions have the same signature, so the id picks the one to call: file names are
    // decoded from UTF-8, other texts are widened byte by byte.
    if (Result == 0) (IsFileNameDpid(dpid) ? CopyFileNameW : CopyTextW)(Text, buffer, size);
    return Result;
}

int32_t lumoGetDeviceParameterString(int32_t handle, int32_t dpid, char* buffer, int32_t size) noexcept
    __attribute__((alias("lumoGetDeviceParameterStringA")));

int32_t lumoSetDeviceParameterStringA(int32_t handle, int32_t dpid, const char* text) noexcept {
    // The worker catches its own failures, but text becomes a TTextArg out here, before the
    // worker's try begins; this block covers that step.
    try {
        return SetDeviceParameterText(handle, dpid, text);
    } catch (...) {
        return HandleException();
    }
}

// The wide twin of the A form, with the same guard around the making of the argument.
int32_t lumoSetDeviceParameterStringW(int32_t handle, int32_t dpid, const uint16_t* text) noexcept {
    try {
        return SetDeviceParameterText(handle, dpid, text);
    } catch (...) {
        return HandleException();
    }
}

int32_t lumoSetDeviceParameterString(int32_t handle, int32_t dpid, const char* text) noexcept
    __attribute__((alias("lumoSetDeviceParameterStringA")));

}  // extern "C"
