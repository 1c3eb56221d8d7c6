// Measurement parameters by identifier (mpid): the settings of the current parameter set, the
// conditions of the last scan and the two process-wide colorimetry settings, as doubles.
#include <algorithm>
#include <limits>

#include "capi/LumoCapiParams.h"
#include "colour/Fmc7.h"
#include "rtl/DateTime.h"

namespace lumo::capi {

namespace {

// The filter values read -1 on a device without a filter wheel.
bool HasFilter(TLumoHardwarePrim& D) { return D.GetOptions().Contains(soFilter); }

// Milliseconds since the background was taken, worked out at each call, so it grows between two
// reads without anything being set.
double BackgroundAge(TLumoHardwarePrim& D) {
    const TDateTime Stamp = D.GetBackgroundTimeStamp();
    // A zero time stamp means there is no background. It has to be tested before the subtraction,
    // which would otherwise give the time since the zero date as an age; -1 cannot be confused
    // with a fresh background of age 0.
    if (Stamp == 0) return -1;
    return static_cast<double>(MillisecondsBetween(Stamp, Now()));
}

// Brings every value to double: flags become 1 or 0, enums their number, option sets a packed
// integer. A new identifier needs a case here and, if it can be set, one in
// SetMeasurementParameter with the inverse conversion.
double GetMeasurementParameter(TLumoHardwarePrim& D, int32_t Mpid) {
    switch (Mpid) {
        case MpidIntegrationTime: return D.GetIntegrationTime();
        case MpidAccumulations: return D.GetAccumulations();
        case MpidDelayTime: return D.GetDelayTime();
        case MpidTimeout: return D.Timeout;
        case MpidCheckStart: return D.GetCheckStart();
        case MpidCheckStop: return D.GetCheckStop();
        case MpidColormetricStart: return D.GetColormetricStart();
        case MpidColormetricStop: return D.GetColormetricStop();
        case MpidAcqTime: return D.AcqTime;
        case MpidMaxAdcValue: return D.GetMaxAdcValue();
        case MpidMaxAdcPixel: return D.GetMaxAdcPixel();
        case MpidScanMode: return D.ScanMode;
        case MpidTriggerSource: return D.TriggerSource;
        case MpidAmpOffset: return D.GetAmpOffset();
        case MpidSkipLevel: return D.SkipLevel;
        case MpidSkipLevelEnabled: return D.SkipLevelEnabled ? 1 : 0;
        case MpidScanStartTime: return D.ScanStartTime;
        case MpidAutoIntegrationTimeMax: return D.AutoIntegrationTimeMax;
        // Held as a fraction in the device and shown as a percentage: 0.5 reads as 50. The setter
        // divides back through PercentToFraction, so both sides must change together.
        case MpidAutoIntegrationMinLevel: return static_cast<double>(D.AutoIntegrationMinLevel * 100);
        // The three filter values share this test, so a device without a filter wheel answers -1
        // and its filter methods are not called.
        case MpidDensityFilter: return HasFilter(D) ? D.DensityFilter : -1;
        case MpidActualFilter: return HasFilter(D) ? D.GetActualFilter() : -1;
        case MpidNewDensityFilter: return HasFilter(D) ? D.GetNewDensityFilter() : -1;
        case MpidBackgroundAge: return BackgroundAge(D);
        case MpidRelativeSaturation: return static_cast<double>(D.GetRelativeSaturation());
        case MpidBoxCarCount: return D.BoxCarCount;
        case MpidPulseWidth: return D.GetPulseWidth();
        case MpidBackgroundRemeasureInterval: return D.BackgroundRemeasureInterval;
        case MpidFlashDelayTime: return D.GetFlashDelayTime();
        case MpidViso100: return D.GetViso100();
        case MpidViso100Distance: return static_cast<double>(D.GetViso100Distance());
        case MpidViso100SpotSize: return D.GetViso100SpotSize();
        // The set is packed into an integer here and unpacked by IntToTriggerOptions in the
        // setter; the calibration parts follow the same pattern.
        case MpidTriggerOptions: return TriggerOptionsToInt(D.GetTriggerOptions());
        case MpidForceFilter: return D.ForceFilter ? 1 : 0;
        case MpidFlashType: return D.GetFlashType();
        case MpidFlashOptions: return D.GetFlashOptions();
        case MpidAcqStateLine: return D.AcqStateLine;
        case MpidAcqStateLinePolarity: return D.GetAcqStateLinePolarity() ? 1 : 0;
        case MpidBusyStateLine: return D.BusyStateLine;
        case MpidBusyStateLinePolarity: return D.GetBusyStateLinePolarity() ? 1 : 0;
        case MpidAutoFlowTime: return D.GetAutoFlowTime();
        // This and the observer are process-wide: the value does not depend on the device,
        // although the caller still needs a valid handle to get this far.
        case MpidCRIMode: return CRIMode;
        case MpidObserver: return Observer;
        case MpidViso100FieldOfView: return D.GetViso100FieldOfView();
        case MpidCalibrationParts: return CalibrationPartsToInt(D.GetCalibrationParts());
        case MpidCurrentCCDTemperature: return D.GetCurrentCCDTemperature();
        case MpidCCDTemperature: return D.GetCCDTemperature();
        case MpidDCCCDTemperature: return D.GetDCCCDTemperature();
        case MpidAutoIntegrationMaxLevel: return static_cast<double>(D.AutoIntegrationMaxLevel * 100);
        // RaiseInvalidParam has to throw, since nothing is returned after the switch.
        default: RaiseInvalidParam();
    }
}

// 0 or 1 of a process-wide colorimetry setting; anything else raises -59 with Message.
uint8_t ZeroOrOne(double Value, const char* Message) {
    // Rounded before the comparison, so tiny floating-point deviations from 0 or 1 are accepted,
    // while a value such as 2 raises.
    const int64_t V = RoundedValue(Value);
    if (V != 0 && V != 1) throw ELumoError(Message, ErrorOutOfRange);
    return static_cast<uint8_t>(V);
}

// A time beyond the 32 bits of the field is refused rather than cut to another time.
int32_t IntegrationTimeValue(double Value) {
    // Rounding into 64 bits first makes the range test possible. A value of 3000000000 is above
    // 2147483647 and raises; cut straight to 32 bits it would turn into -1294967296.
    const int64_t V = RoundedValue(Value);
    if (V < std::numeric_limits<int32_t>::min() || V > std::numeric_limits<int32_t>::max())
        RaiseIntegrationTimeOutOfRange(V);
    return static_cast<int32_t>(V);
}

// Takes fewer identifiers than the getter. Results and states such as the acquisition time, peak
// value and pixel, scan start, actual filter, background age, relative saturation and temperatures
// have no case, so setting them raises the invalid-parameter error. Input out of range is handled
// per case: some values are clamped silently, others raise.
void SetMeasurementParameter(TLumoHardwarePrim& D, int32_t Mpid, double Value) {
    switch (Mpid) {
        case MpidIntegrationTime: D.SetIntegrationTime(IntegrationTimeValue(Value)); break;
        case MpidAccumulations:
            // The inner max keeps the upper bound from falling below the lower one: with
            // AccumulationsMax at 0 the range is 1 to 1, and a request for 5 gives 1. With a
            // maximum of 100, a request for 250 gives 100.
            D.SetAccumulations(static_cast<int32_t>(RoundedClamped(Value, 1, std::max(D.AccumulationsMax, 1))));
            break;
        case MpidDelayTime: D.SetDelayTime(Rounded16(Value)); break;
        case MpidTimeout: D.SetTimeout(static_cast<uint32_t>(RoundedValue(Value))); break;
        case MpidCheckStart: D.SetCheckStart(Rounded16(Value)); break;
        case MpidCheckStop: D.SetCheckStop(Rounded16(Value)); break;
        case MpidColormetricStart: D.SetColormetricStart(Value); break;
        case MpidColormetricStop: D.SetColormetricStop(Value); break;
        // Clamped to the enum's first and last values before the cast, so a number outside the
        // list becomes the nearest end instead of an undefined mode.
        case MpidScanMode: D.SetScanMode(static_cast<TScanMode>(RoundedClamped(Value, smSoftware, smReserved2))); break;
        case MpidTriggerSource:
            D.SetTriggerSource(static_cast<TTriggerSource>(RoundedClamped(Value, trgSoftware, trgFlipFlop)));
            break;
        case MpidAmpOffset: D.SetAmpOffset(Value); break;
        case MpidSkipLevel: D.SetSkipLevel(Value); break;
        case MpidSkipLevelEnabled: D.SetSkipLevelEnabled(RoundedNonzero(Value)); break;
        case MpidAutoIntegrationTimeMax: D.SetAutoIntegrationTimeMax(Rounded32(Value)); break;
        // The caller gives a percentage, matching the scale the getter uses for the same
        // identifier.
        case MpidAutoIntegrationMinLevel: D.SetAutoIntegrationMinLevel(PercentToFraction(Value)); break;
        case MpidDensityFilter: D.SetDensityFilter(Rounded16(Value)); break;
        case MpidNewDensityFilter: D.SetNewDensityFilter(Rounded16(Value)); break;
        case MpidBoxCarCount: D.BoxCarCount = Rounded32(Value); break;
        case MpidPulseWidth: D.SetPulseWidth(Value); break;
        case MpidBackgroundRemeasureInterval:
            // Negative input becomes 0 before the cast to unsigned; without the max, -5 would turn
            // into 4294967291, a very long interval.
            D.BackgroundRemeasureInterval = static_cast<uint32_t>(std::max<int64_t>(RoundedValue(Value), 0));
            break;
        case MpidFlashDelayTime: D.SetFlashDelayTime(Rounded16(Value)); break;
        case MpidViso100: D.SetViso100(Cut8(RoundedValue(Value))); break;
        case MpidViso100Distance: D.SetViso100Distance(Value); break;
        case MpidTriggerOptions: D.SetTriggerOptions(IntToTriggerOptions(Rounded32(Value))); break;
        case MpidForceFilter: D.SetForceFilter(RoundedNonzero(Value)); break;
        // Assigned directly to FlashType, as in lumoSetFlash, with out-of-range numbers moved to
        // the nearest flash type.
        case MpidFlashType: D.FlashType = static_cast<TFlashType>(RoundedClamped(Value, ftNone, ftSoftware)); break;
        case MpidFlashOptions: D.SetFlashOptions(Rounded32(Value)); break;
        case MpidAcqStateLine: D.AcqStateLine = Cut8(RoundedValue(Value)); break;
        case MpidAcqStateLinePolarity: D.AcqStateLinePolarity = RoundedNonzero(Value); break;
        case MpidBusyStateLine: D.BusyStateLine = Cut8(RoundedValue(Value)); break;
        case MpidBusyStateLinePolarity: D.BusyStateLinePolarity = RoundedNonzero(Value); break;
        // Takes effect for every device in the process. ZeroOrOne throws before the assignment, so
        // a refused value leaves the old setting in place; the same holds for the observer below.
        case MpidCRIMode: CRIMode = static_cast<TCRIMode>(ZeroOrOne(Value, "CRI Mode out of range")); break;
        case MpidObserver: Observer = ZeroOrOne(Value, "Observer out of range"); break;
        case MpidCalibrationParts: D.SetCalibrationParts(IntToCalibrationParts(Rounded32(Value))); break;
        case MpidAutoIntegrationMaxLevel: D.SetAutoIntegrationMaxLevel(PercentToFraction(Value)); break;
        // Reached by unknown identifiers and by those that can only be read.
        default: RaiseInvalidParam();
    }
}

}  // namespace

}  // namespace lumo::capi

using namespace lumo;
using namespace lumo::capi;

extern "C" {

double lumoGetMeasurementParameter(int32_t handle, int32_t mpid) noexcept {
    TLumoHardwarePrim* Device = nullptr;
    try {
        Device = FindLumoDevice(handle, true);
        return GetMeasurementParameter(*Device, mpid);
    } catch (...) {
        // The error code is returned as a double through the same channel as the value, so the
        // result alone may be ambiguous: -1, for example, is also the regular answer for a missing
        // filter or background.
        return HandleException(Device);
    }
}

int32_t lumoSetMeasurementParameter(int32_t handle, int32_t mpid, double value) noexcept {
    // Traced before the lookup, so attempts that fail on a bad handle, identifier or value show up
    // as well. The value is the caller's, before rounding or clamping.
    TraceSetting("Setting mpid %d for Device %d to %g", mpid, handle, value);
    TLumoHardwarePrim* Device = nullptr;
    try {
        Device = FindLumoDevice(handle, true);
        SetMeasurementParameter(*Device, mpid, value);
        // 0 says that nothing was thrown, not that the value was taken as given: 250 accumulations
        // cut to a maximum of 100 also return 0. Read the parameter back to see what is in force.
        return 0;
    } catch (...) {
        return HandleException(Device);
    }
}

}  // extern "C"
