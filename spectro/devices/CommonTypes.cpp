/*
 * Turns error codes into texts and exceptions, holds the library's process-wide settings, and
 * converts the accessory record between its fields and its 36 stored bytes. Raising an error goes
 * through TranslateError, which builds on PeekTranslateError and uses up LastUnknownErrorMessage
 * for ErrorUnknown. The record functions share a pair of little-endian helpers, and the checksum
 * is computed over the serialised form, so the byte layout is decided in FromBytes and ToBytes
 * alone.
 */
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

// Searched from the top and the first match wins. ErrorUnknown has no row because
// PeekTranslateError handles it before the search.
constexpr ErrorText ErrorTexts[] = {
    {ErrorNone, "No Error"},
    {ErrorTimeoutNoData, "Hardware:\"TimeoutRWSNoData\""},
    {ErrorInvalidDeviceType, "Invalid DeviceType"},
    {ErrorAcquisitionFailed, "Acquisition Failed"},
    {ErrorAveragingFailed, "Hardware: Averaging failed. Increase integration time."},
    {ErrorSysDriver, "Hardware: Sys-Driver not running or properly installed."},
    {ErrorFifoOverflow, "Hardware: Data-FIFO overflow"},
    {ErrorTimeoutEndOfScan, "Hardware: Timeout EOS Scan"},
    {ErrorCreateHandle, "Hardware: Failed to create handle"},
    {ErrorCCDTemperature, "Hardware: CCD Temperature too high"},
    {ErrorInterfaceNotFound, "Hardware: Interface not Found"},
    {ErrorFloat, "Software: Float Error"},
    {ErrorTriggerTimeout, "Hardware: Trigger Timeout"},
    {ErrorAbortTrigger, "Hardware: Abort Trigger"},
    {ErrorDarkArrayTime, "DarkArray: requested integration time not available"},
    {ErrorNoCalibrationFile, "No Calibration File"},
    {ErrorInterfaceVersion, "Hardware: Interface Version not compatible with Device"},
    {ErrorCRI, "CRI Error"},
    {ErrorMultitrackNotSupported, "Multitrack not supported by this device"},
    {ErrorMultitrackInvalidTrack, "Multitrack: Invalid Track"},
    {ErrorDetectPixel, "Hardware: Detect Pixel"},
    {ErrorWrongParamSet, "Wrong Param Set"},
    {ErrorI2CInit, "Hardware: I2CInit"},
    {ErrorI2CBusy, "Hardware: I2CBusy"},
    {ErrorI2CAddress, "Hardware: I2C Address not acknowledged"},
    {ErrorI2CRelease, "Hardware: I2C Release"},
    {ErrorI2CTimeout, "Hardware: I2C Timeout"},
    {ErrorI2CTransmission, "Hardware: I2C Transmission"},
    {ErrorI2CControllerType, "Hardware: I2C Controller type changed"},
    {ErrorNoExternalADC, "Hardware: No external ADC"},
    {ErrorShutter, "Hardware: Shutter failed"},
    {ErrorFilterWheel, "Hardware: Filterwheel failed"},
    {ErrorConfigSerial, "ConfigFile not intended for this device (serial mismatch)"},
    {ErrorCalibSerial, "CalibFile not intended for this device (serial mismatch)"},
    {ErrorInvalidParameter, "Invalid parameter"},
    {ErrorGetFilterPos, "Error getting FilterPos"},
    {ErrorOutOfRange, "Parameter out of range"},
    {ErrorDeviceChecksum, "Hardware: Checksum error for files on device"},
    {ErrorIdentKey, "Hardware: Required ident key type not present"},
    {ErrorDeviceSpace, "Hardware: Not enough space on device"},
    {ErrorSerialDigitsShared, "Hardware: Serial number digits shared by two devices"},
    {ErrorNoSpectrum, "Software: No spectrum measured"},
    {ErrorNoCalibration, "Software: No calibration in memory"},
    {ErrorFileCutShort, "Software: Data file cut short"},
    {ErrorCommon, "Software: Common Error"},
    {ErrorNoConfigFile, "Software: No Config File"},
    {ErrorDriverInstall, "Software: Driver not properly installed (DLL/SYS etc. missing)"},
    {ErrorDeviceNotFound, "Software: Device Not Found"},
};

}  // namespace

std::string PeekTranslateError(int32_t Code) {
    // This code has no fixed text, so the stored message, if there is one, follows on a second
    // line.
    if (Code == ErrorUnknown) {
        std::string Text = "Unknown Error";
        if (!LastUnknownErrorMessage.empty()) {
            Text += '\n';
            Text += LastUnknownErrorMessage;
        }
        return Text;
    }
    for (const ErrorText& E : ErrorTexts)
        if (E.Code == Code) return E.Text;
    // A code without a row keeps its number in the text: 12345 would read "Unknown Error (12345)".
    return Format("Unknown Error (%d)", {Code});
}

// The text is built before the stored message is emptied; the reverse order would lose the
// message. Codes other than ErrorUnknown leave it in place for a later call.
std::string TranslateError(int32_t Code) {
    std::string Text = PeekTranslateError(Code);
    if (Code == ErrorUnknown) LastUnknownErrorMessage.clear();
    return Text;
}

// Raising ErrorUnknown also consumes the stored message, which from then on exists only in the
// exception's text.
void RaiseLumoError(int32_t Code) { throw ELumoError(TranslateError(Code), Code); }

void RaiseIntegrationTimeOutOfRange(int64_t Ms) {
    // Throws the base Exception, not ELumoError, so a handler that catches only ELumoError does
    // not see it. The code still travels as the second argument.
    throw Exception(Format("Integration time %d ms out of range", {Ms}), ErrorOutOfRange);
}

// Repeats the static initial values, so a second start-up in the same process does not inherit
// settings from the first.
void InitializeCommonTypes() {
    DebugLogLevel = -1;
    LastUnknownErrorMessage.clear();
    HidePERAXFromDeviceList = false;
}

void FinalizeCommonTypes() noexcept { LastUnknownErrorMessage.clear(); }

// ---- Accessory record ----

namespace {

// Starts at the highest byte and shifts it upwards: bytes 24 00 (hex) give 0x0024, or 36. Bytes
// may be at most 4, the width of the result.
uint32_t GetLE(const uint8_t* P, int Bytes) {
    uint32_t V = 0;
    for (int I = Bytes - 1; I >= 0; --I) V = V << 8 | P[I];
    return V;
}

// The inverse of GetLE: writes the lowest byte first, and bits of V above the requested count are
// dropped.
void PutLE(uint8_t* P, uint32_t V, int Bytes) {
    for (int I = 0; I < Bytes; ++I, V >>= 8) P[I] = static_cast<uint8_t>(V);
}

}  // namespace

// Reads each field at its fixed offset instead of copying the whole struct, so neither the host's
// byte order nor padding matters. The checksum is only loaded here; testing it is left to
// CRCValid.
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

// The offsets must match those in FromBytes. The fields fill all 36 bytes without a gap: 2 + 2 + 4
// + 16 + 4 + 4 + 4.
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

// The range stops just before the CRC field at offset 32, so the stored CRC does not influence the
// result. After changing any other field, CRC has to be assigned from this again or CRCValid
// fails.
uint32_t TI2CAccessoryRecord::ComputeCRC() const { return UpdateCRC32(ToBytes().data(), 32); }

std::string TI2CAccessoryRecord::SerialText() const {
    const auto* Text = reinterpret_cast<const char*>(Serial.data());
    // The bounded length matters because a serial of 16 characters has no terminating NUL.
    return std::string(Text, ::strnlen(Text, SerialSize));
}

void TI2CAccessoryRecord::SetSerialText(std::string_view Text, size_t MaxChars) {
    // Clearing the field first removes the tail of a longer earlier serial, which would otherwise
    // follow the new text and change the CRC.
    Serial.fill(0);
    // The smallest of the three limits counts. With the default of 15 a 20-character text is cut
    // to 15 and a NUL remains; passing 16 or more lets the text fill the field.
    std::copy_n(Text.data(), std::min({Text.size(), MaxChars, SerialSize}), Serial.begin());
}

}  // namespace lumo
