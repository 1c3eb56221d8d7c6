// Measuring: whole and dark-current measurements, the split acquisition, device actions, flash
// and flip-flop settings, parameter sets, the need-background flag and stored test spectra.
#include <algorithm>

#include "base/zkDebug.h"
#include "capi/LumoCapi.h"
#include "devices/CommonTypes.h"

using namespace lumo;
using namespace lumo::capi;

namespace {

// Logs a scan that reached full scale; the measurement's result stands either way.
void LogSaturation(int32_t Handle, TLumoHardwarePrim& Device) {
    // The log level is tested first, so normal runs do not query the device. Reaching the limit
    // already counts: with MaxCounts at 65535, a peak of 65534 stays silent and 65535 is logged.
    if (DebugLogLevel < 2 || Device.GetMaxAdcValue() < Device.MaxCounts) return;
    if (TzkDebugController* Controller = ZkDebugController())
        Controller->DebugError(nullptr, "Saturation! Device=%d, ADC Counts=%d, Max=%d, IntTime=%d ms, Filter=%d",
                               {Handle, Device.GetMaxAdcValue(), Device.MaxCounts, Device.GetIntegrationTime(),
                                static_cast<int32_t>(Device.GetNewDensityFilter())});
}

// Action 4: configuration and calibration belong to the device; two tries, the last one's code.
int32_t ValidateFiles(TLumoHardwarePrim& Device) {
    // Starts at 0 but is overwritten whenever a try fails, so the loop can end only with an error
    // code. If the first try fails on the configuration and the second on the calibration,
    // ErrorCalibSerial is returned.
    int32_t Result = 0;
    for (int Try = 0; Try < 2; ++Try) {
        // Repeated in each try, before the checks, so that the second try compares the files with
        // a freshly generated serial number.
        Device.GenerateSerialNumber();
        if (!Device.CheckConfigFileSerial()) {
            // A configuration mismatch hides the calibration's state: that file is checked only
            // once the configuration has passed.
            Result = ErrorConfigSerial;
        } else if (!Device.CheckCalibFileSerial()) {
            Result = ErrorCalibSerial;
        } else {
            // The first try in which both files pass ends the loop, so a failure in the first try
            // leaves no trace in the result.
            return 0;
        }
    }
    return Result;
}

void LoadTestDataWorker(int32_t Handle, const TTextArg& FileName) {
    // With the process-wide switch off the call ends silently, before the handle is looked up, so
    // even an invalid handle goes unreported.
    if (!AllowLoadTestData) return;
    WithDevice(Handle, true, [&](TLumoHardwarePrim& D) { D.LoadTestData(FileName.FileName()); }, AsNothing);
}

}  // namespace

extern "C" {

// Runs the measurement and then the saturation check on the same device. Saturation is only logged
// and does not change the returned code.
int32_t lumoMeasure(int32_t handle) noexcept {
    return WithDevice(
        handle, true,
        [&](TLumoHardwarePrim& D) {
            // Kept aside because the check must come after the scan, whose peak value it reads,
            // while the caller still needs the scan's own result.
            const int32_t Result = D.PerformMeasurement();
            LogSaturation(handle, D);
            return Result;
        },
        AsCode);
}

int32_t lumoMeasureDarkCurrent(int32_t handle) noexcept {
    return WithDevice(
        handle, true,
        [](TLumoHardwarePrim& D) {
            // The order matters: the old background is dropped first and the new one measured
            // after. The other way round would discard the background just taken.
            D.InvalidateBackground();
            return static_cast<int32_t>(D.MeasureBackground());
        },
        AsCode);
}

// Dispatches on a number, and the results do not share one meaning: for action 1, 0 is success and
// -1 failure; for action 2, 1 means the hardware is present and 0 that it is not; actions 3 and 4
// give 0 on success.
int32_t lumoPerformAction(int32_t handle, int32_t action) noexcept {
    return WithDevice(
        handle, false,
        [&](TLumoHardwarePrim& D) -> int32_t {
            switch (action) {
                case 1: return D.PrepareMeasurement() ? 0 : -1;
                case 2: return D.GetHardwarePresent() ? 1 : 0;
                case 3: D.LoadCalibration(); return 0;
                case 4: return ValidateFiles(D);
                // This function is noexcept, so the exception has to be turned into a code by the
                // WithDevice frame; an unknown action must not look like a success.
                default: throw ELumoError("Invalid Param", ErrorInvalidParameter);
            }
        },
        AsCode);
}

// A named entry for action 4: 0 when both files match, otherwise ErrorConfigSerial or
// ErrorCalibSerial from the last try, or the code of an exception.
int32_t lumoValidateConfigAndCalibFile(int32_t handle) noexcept { return lumoPerformAction(handle, 4); }

// Begins the split acquisition: start here, poll lumoFIFOHasData until it gives 1, then call
// lumoGetFIFOData. lumoMeasure does the whole measurement in one call instead.
int32_t lumoStart(int32_t handle) noexcept {
    return WithDevice(handle, true, [](TLumoHardwarePrim& D) { return D.StartMeasure(); }, AsCode);
}

int32_t lumoFIFOHasData(int32_t handle) noexcept {
    // Test for 1 rather than for nonzero when polling, because a failure comes back as a code
    // through the same return value.
    return WithDevice(handle, false, [](TLumoHardwarePrim& D) { return D.GetHasData() ? 1 : 0; }, AsCode);
}

int32_t lumoGetFIFOData(int32_t handle) noexcept {
    return WithDevice(
        handle, false,
        [](TLumoHardwarePrim& D) {
            // The spectrum stays with the device; the caller gets just 0 as a sign that reading
            // did not throw.
            D.ReadSpectrum();
            return 0;
        },
        AsCode);
}

void lumoSetFlash(int32_t handle, int32_t flashType) noexcept {
    WithDevice(
        handle, false,
        [&](TLumoHardwarePrim& D) { D.FlashType = static_cast<TFlashType>(std::clamp(flashType, 0, 2)); },
        AsNothing);
}

int32_t lumoGetFlash(int32_t handle) noexcept {
    return WithDevice(handle, false, [](TLumoHardwarePrim& D) { return static_cast<int32_t>(D.GetFlashType()); },
                      AsCode);
}

void lumoSetFlashOptions(int32_t handle, int32_t options) noexcept {
    WithDevice(handle, false, [&](TLumoHardwarePrim& D) { D.SetFlashOptions(options); }, AsNothing);
}

int32_t lumoGetFlashOptions(int32_t handle) noexcept {
    return WithDevice(handle, false, [](TLumoHardwarePrim& D) { return D.GetFlashOptions(); }, AsCode);
}

void lumoAbortWaitFlipFlop(int32_t handle) noexcept {
    // Sets a flag on the device and returns; it does not itself wait for the flip-flop wait to
    // end.
    WithDevice(handle, false, [](TLumoHardwarePrim& D) { D.SetAbortFlipFlop(true); }, AsNothing);
}

int32_t lumoGetThreadRunning(int32_t handle) noexcept {
    return WithDevice(handle, false, [](TLumoHardwarePrim& D) { return D.ThreadRunning ? 1 : 0; }, AsCode);
}

void lumoSetParamSets(int32_t handle, int32_t count) noexcept {
    // The count is cut to 16 bits, so 65537 arrives as 1. The index in lumoSetParamSet and
    // lumoDeleteParamSet is cut the same way.
    WithDevice(handle, false, [&](TLumoHardwarePrim& D) { D.SetParamSets(static_cast<int16_t>(count)); },
               AsNothing);
}

int32_t lumoGetParamSets(int32_t handle) noexcept {
    return WithDevice(handle, false, [](TLumoHardwarePrim& D) { return static_cast<int32_t>(D.GetParamSets()); },
                      AsCode);
}

void lumoSetParamSet(int32_t handle, int32_t index) noexcept {
    WithDevice(handle, false, [&](TLumoHardwarePrim& D) { D.SetParamSet(static_cast<int16_t>(index)); },
               AsNothing);
}

int32_t lumoGetParamSet(int32_t handle) noexcept {
    return WithDevice(handle, false, [](TLumoHardwarePrim& D) { return static_cast<int32_t>(D.ParamSetIndex); },
                      AsCode);
}

int32_t lumoDeleteParamSet(int32_t handle, int32_t index) noexcept {
    // The device's own result is returned unchanged, unlike in the setters of this group, which
    // return nothing.
    return WithDevice(handle, false,
                      [&](TLumoHardwarePrim& D) { return D.DeleteParamSet(static_cast<int16_t>(index)); }, AsCode);
}

void lumoSetNeedBackground(int32_t handle, int32_t on) noexcept {
    WithDevice(handle, false, [&](TLumoHardwarePrim& D) { D.SetNeedBackground(on != 0); }, AsNothing);
}

int32_t lumoGetNeedBackground(int32_t handle) noexcept {
    return WithDevice(handle, false, [](TLumoHardwarePrim& D) { return D.GetNeedBackground() ? 1 : 0; }, AsCode);
}

void lumoLoadTestDataA(int32_t handle, const char* fileName) noexcept {
    if (!fileName) return;
    try {
        // The TTextArg is built from the pointer before the worker's body runs, outside its
        // WithDevice frame, so this try block is what keeps a failed copy from leaving a noexcept
        // function. The copy is made even when loading test data is switched off.
        LoadTestDataWorker(handle, fileName);
    } catch (...) {
        HandleException();  // the name's copy (memory)
    }
}

void lumoLoadTestDataW(int32_t handle, const uint16_t* fileName) noexcept {
    if (!fileName) return;
    try {
        // The same conversion from 16-bit text, with the same need for a frame around it.
        LoadTestDataWorker(handle, fileName);
    } catch (...) {
        HandleException();
    }
}

void lumoLoadTestData(int32_t handle, const char* fileName) noexcept __attribute__((alias("lumoLoadTestDataA")));

}  // extern "C"
