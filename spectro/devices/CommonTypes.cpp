#include "devices/CommonTypes.h"

#include "rtl/Format.h"

namespace lumo {

int32_t DebugLogLevel = -1;
std::string LastUnknownErrorMessage;
bool HidePERAXFromDeviceList = false;

namespace {

struct ErrorText {
    int32_t Code;
    const char* Text;
};

constexpr ErrorText ErrorTexts[] = {
    {0, "No Error"},
    {-2, "Hardware:\"TimeoutRWSNoData\""},
    {-3, "Invalid DeviceType"},
    {-4, "Acquisition Failed"},
    {-5, "Hardware: Averaging failed. Increase integration time."},
    {-6, "Hardware: Sys-Driver not running or properly installed."},
    {-7, "Hardware: Data-FIFO overflow"},
    {-8, "Hardware: Timeout EOS Scan"},
    {-12, "Hardware: Failed to create handle"},
    {-13, "Hardware: CCD Temperature too high"},
    {-14, "Hardware: Interface not Found"},
    {-15, "Software: Float Error"},
    {-16, "Hardware: Trigger Timeout"},
    {-17, "Hardware: Abort Trigger"},
    {-18, "DarkArray: requested integration time not available"},
    {-19, "No Calibration File"},
    {-20, "Hardware: Interface Version not compatible with Device"},
    {-21, "CRI Error"},
    {-25, "Multitrack not supported by this device"},
    {-26, "Multitrack: Invalid Track"},
    {-31, "Hardware: Detect Pixel"},
    {-32, "Wrong Param Set"},
    {-35, "Hardware: I2CInit"},
    {-36, "Hardware: I2CBusy"},
    {-37, "Hardware: I2C Address not acknowledged"},
    {-38, "Hardware: I2C Release"},
    {-39, "Hardware: I2C Timeout"},
    {-40, "Hardware: I2C Transmission"},
    {-41, "Hardware: I2C Controller type changed"},
    {-52, "Hardware: No external ADC"},
    {-53, "Hardware: Shutter failed"},
    {-54, "Hardware: Filterwheel failed"},
    {-55, "ConfigFile not intended for this device (serial mismatch)"},
    {-56, "CalibFile not intended for this device (serial mismatch)"},
    {-57, "Invalid parameter"},
    {-58, "Error getting FilterPos"},
    {-59, "Parameter out of range"},
    {-60, "Hardware: Checksum error for files on device"},
    {-61, "Hardware: Required ident key type not present"},
    {-62, "Hardware: Not enough space on device"},
    {-1000, "Software: Common Error"},
    {-1003, "Software: No Config File"},
    {-1006, "Software: Driver not properly installed (DLL/SYS etc. missing)"},
    {-1010, "Software: Device Not Found"},
};

}  // namespace

std::string TranslateError(int32_t Code) {
    if (Code == -1) {
        std::string Text = "Unknown Error";
        if (!LastUnknownErrorMessage.empty()) {
            Text += '\n';
            Text += LastUnknownErrorMessage;
            LastUnknownErrorMessage.clear();
        }
        return Text;
    }
    for (const ErrorText& E : ErrorTexts)
        if (E.Code == Code) return E.Text;
    return Format("Unknown Error (%d)", {Code});
}

void RaiseLumoError(int32_t Code) { throw ELumoError(TranslateError(Code), Code); }

void InitializeCommonTypes() {
    DebugLogLevel = -1;
    LastUnknownErrorMessage.clear();
    HidePERAXFromDeviceList = false;
}

void FinalizeCommonTypes() noexcept { LastUnknownErrorMessage.clear(); }

}  // namespace lumo
