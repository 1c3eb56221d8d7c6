#pragma once
// The I2C side of the interface electronics: the I2C modes of request 0xD8, the fixed device
// addresses, the filter controller's 25-byte configuration record with its CRC and the front-end
// EEPROM's hardware information block, each read and written by an explicit serialiser.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "devices/CommonTypes.h"
#include "rtl/Set.h"

namespace lumo {

enum Ti2cDeviceMode : uint8_t { i2cdmWrite, i2cdmIndexed, i2cdmWordAddress };
using Ti2cDeviceModes = Set<Ti2cDeviceMode>;

// 7-bit I2C addresses; an EEPROM address byte above 0x80 names device (address and 0x7F) with
// two-byte memory addresses.
inline constexpr uint8_t I2CControllerAddress = 0x29;
inline constexpr uint8_t I2CFrontEndEEPromAddress = 0x50;
inline constexpr uint8_t I2CExternalADCAddress = 0x4E;
inline constexpr uint8_t I2CWordAddressFlag = 0x80;

// Commands of the filter controller (one byte written to it).
inline constexpr uint8_t ControllerWake = 0x00;
inline constexpr uint8_t ControllerShutterOff = 0x20;
inline constexpr uint8_t ControllerShutterOn = 0x21;
inline constexpr uint8_t ControllerLEDOff = 0x35;
inline constexpr uint8_t ControllerLEDOn = 0x36;
inline constexpr uint8_t ControllerConfigWritten = 0x90;
// The largest chunk of an EEPROM transfer.
inline constexpr uint16_t I2CChunkMax = 128;
// Its record in its EEPROM.
inline constexpr uint16_t ControllerConfigAddress = 0xA0;

// The filter controller's configuration record; the words in host order.
struct TI2CControllerConfig {
    static constexpr size_t Size = 25;
    static constexpr size_t SerialSize = 17;
    using TBytes = std::array<uint8_t, Size>;

    uint16_t ConfigFlags = 0;                // accessory flags (bits: filter, shutter, accessories, temperature)
    uint16_t Version = 0;                    // controller firmware version
    std::array<char, SerialSize> Serial{};   // text, NUL-terminated
    uint32_t CRC = 0;                        // 0: no record held

    // The EEPROM's form: ConfigFlags and Version big-endian, Serial, CRC little-endian.
    static TI2CControllerConfig FromEEProm(const TBytes& Bytes);
    TBytes ToEEProm() const;
    // CRC-32 of bytes 0 .. 20 with ConfigFlags little-endian and Version zeroed.
    uint32_t ComputeCRC() const;
    // Serial up to its first NUL (at most 17 characters).
    std::string SerialText() const;
    // At most 16 characters of Text, the rest of the field zero.
    void SetSerialText(std::string_view Text);
};

// ctPhilips1 up to version 0x8100, ctPhilips2 above.
TFilterControllerType ControllerTypeOf(uint16_t Version);

// The fields of the front-end EEPROM's first 64 bytes that the transport uses.
inline constexpr size_t HardwareBlockSize = 64;
struct THardwareInformation {
    uint8_t FEEType = 0;
    uint8_t SensorType = 0;
    uint16_t Pixels = 0;
};
// Nothing when the first word is 0 (no block); a pixel word of 0 gives the defaults 11, 23, 2080.
std::optional<THardwareInformation> ParseHardwareBlock(const std::array<uint8_t, HardwareBlockSize>& Block);

}  // namespace lumo
