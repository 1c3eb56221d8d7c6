#include "devices/CommonTypes.h"

#include <algorithm>
#include <cstring>

#include "base/CRC32.h"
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
    {-63, "Hardware: Serial number digits shared by two devices"},
    {-64, "Software: No spectrum measured"},
    {-65, "Software: No calibration in memory"},
    {-66, "Software: Data file cut short"},
    {-1000, "Software: Common Error"},
    {-1003, "Software: No Config File"},
    {-1006, "Software: Driver not properly installed (DLL/SYS etc. missing)"},
    {-1010, "Software: Device Not Found"},
};

}  // namespace

std::string PeekTranslateError(int32_t Code) {
    if (Code == -1) {
        std::string Text = "Unknown Error";
        if (!LastUnknownErrorMessage.empty()) {
            Text += '\n';
            Text += LastUnknownErrorMessage;
        }
        return Text;
    }
    for (const ErrorText& E : ErrorTexts)
        if (E.Code == Code) return E.Text;
    return Format("Unknown Error (%d)", {Code});
}

std::string TranslateError(int32_t Code) {
    std::string Text = PeekTranslateError(Code);
    if (Code == -1) LastUnknownErrorMessage.clear();
    return Text;
}

void RaiseLumoError(int32_t Code) { throw ELumoError(TranslateError(Code), Code); }

void RaiseIntegrationTimeOutOfRange(int64_t Ms) {
    throw Exception(Format("Integration time %d ms out of range", {Ms}), -59);
}

void InitializeCommonTypes() {
    DebugLogLevel = -1;
    LastUnknownErrorMessage.clear();
    HidePERAXFromDeviceList = false;
}

void FinalizeCommonTypes() noexcept { LastUnknownErrorMessage.clear(); }

// ---- Accessory record ----

namespace {

uint32_t GetLE(const uint8_t* P, int Bytes) {
    uint32_t V = 0;
    for (int I = Bytes - 1; I >= 0; --I) V = V << 8 | P[I];
    return V;
}

void PutLE(uint8_t* P, uint32_t V, int Bytes) {
    for (int I = 0; I < Bytes; ++I, V >>= 8) P[I] = static_cast<uint8_t>(V);
}

}  // namespace

TI2CAccessoryRecord TI2CAccessoryRecord::FromBytes(const TBytes& Bytes) {
    TI2CAccessoryRecord R;
    R.RecordVersion = static_cast<uint16_t>(GetLE(&Bytes[0], 2));
    R.HeaderLength = static_cast<uint16_t>(GetLE(&Bytes[2], 2));
    R.Reserved = GetLE(&Bytes[4], 4);
    std::copy_n(&Bytes[8], SerialSize, R.Serial.begin());
    R.Start = GetLE(&Bytes[24], 4);
    R.Length = GetLE(&Bytes[28], 4);
    R.CRC = GetLE(&Bytes[32], 4);
    return R;
}

TI2CAccessoryRecord::TBytes TI2CAccessoryRecord::ToBytes() const {
    TBytes Bytes{};
    PutLE(&Bytes[0], RecordVersion, 2);
    PutLE(&Bytes[2], HeaderLength, 2);
    PutLE(&Bytes[4], Reserved, 4);
    std::copy(Serial.begin(), Serial.end(), &Bytes[8]);
    PutLE(&Bytes[24], Start, 4);
    PutLE(&Bytes[28], Length, 4);
    PutLE(&Bytes[32], CRC, 4);
    return Bytes;
}

uint32_t TI2CAccessoryRecord::ComputeCRC() const { return UpdateCRC32(ToBytes().data(), 32); }

std::string TI2CAccessoryRecord::SerialText() const {
    const auto* Text = reinterpret_cast<const char*>(Serial.data());
    return std::string(Text, ::strnlen(Text, SerialSize));
}

void TI2CAccessoryRecord::SetSerialText(std::string_view Text, size_t MaxChars) {
    Serial.fill(0);
    std::copy_n(Text.data(), std::min({Text.size(), MaxChars, SerialSize}), Serial.begin());
}

}  // namespace lumo
