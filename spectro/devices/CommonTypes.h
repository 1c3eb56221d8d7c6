#pragma once
// What every unit of the device layer shares: the per-pixel types, the device layer's exception
// class, the error codes and their texts, and the process-wide settings of the library.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "capi/LUMO4.h"  // the error codes' names: the C interface's enum, declarations only
#include "colour/ColourTypes.h"
#include "rtl/Exceptions.h"

namespace lumo {

// The device layer's exception: the message and the error code (negative) in the help context.
class ELumoError : public Exception {
public:
    using Exception::Exception;
};

// The text of an error code; "Unknown Error (%d)" for a code without one. Code -1 gives
// "Unknown Error", followed by a line feed and LastUnknownErrorMessage when that is not empty,
// which it then empties. Never fails.
std::string TranslateError(int32_t Code);
// The text TranslateError gives, leaving LastUnknownErrorMessage as it is (for log lines, which
// must not use up what a later TranslateError(-1) reports).
std::string PeekTranslateError(int32_t Code);
// Raises ELumoError with the text of Code and Code as its help context.
[[noreturn]] void RaiseLumoError(int32_t Code);
// Raises "Integration time %d ms out of range" (-59): a time a scan cannot take, or one beyond
// what the parameter holds.
[[noreturn]] void RaiseIntegrationTimeOutOfRange(int64_t Ms);

// The library's debug level: -1 is off; 1 logs failures at the C interface, 2 saturation
// warnings, 3 transport dumps, 4 every parameter setting.
extern int32_t DebugLogLevel;
// The message of the last failure that carried no code, consumed by TranslateError(-1).
extern std::string LastUnknownErrorMessage;
// Set by the C interface at start-up; nothing reads it.
extern bool HidePERAXFromDeviceList;

// The filter/shutter controller's kind, decided by its firmware version.
enum TFilterControllerType : uint8_t { ctUnknown, ctAtmel9A, ctAtmel20, ctPhilips1, ctPhilips2 };

// The 36-byte record at address 0 of an accessory memory, which also heads a device-memory
// archive. All values little-endian in memory; the CRC covers bytes 0 .. 31.
struct TI2CAccessoryRecord {
    static constexpr size_t Size = 36;
    static constexpr size_t SerialSize = 16;
    using TBytes = std::array<uint8_t, Size>;

    uint16_t RecordVersion = 0;                // offset 0
    uint16_t HeaderLength = 0;                 // offset 2
    uint32_t Reserved = 0;                     // offset 4
    std::array<uint8_t, SerialSize> Serial{};  // offset 8: text, NUL-terminated when shorter
    uint32_t Start = 0;                        // offset 24
    uint32_t Length = 0;                       // offset 28
    uint32_t CRC = 0;                          // offset 32

    static TI2CAccessoryRecord FromBytes(const TBytes& Bytes);
    TBytes ToBytes() const;
    // CRC-32 of the serialised bytes 0 .. 31.
    uint32_t ComputeCRC() const;
    bool CRCValid() const { return CRC == ComputeCRC(); }
    // The serial field up to its first NUL (all 16 characters without one).
    std::string SerialText() const;
    // At most MaxChars characters of Text, the rest of the field zero.
    void SetSerialText(std::string_view Text, size_t MaxChars = SerialSize - 1);
};

// Library start-up step: gives the settings above their load values. Shut-down empties
// LastUnknownErrorMessage.
void InitializeCommonTypes();
void FinalizeCommonTypes() noexcept;

}  // namespace lumo
