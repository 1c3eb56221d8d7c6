/*
 * Converts the filter controller's record and the front-end's hardware block between EEPROM bytes
 * and host-order values. Fields are moved byte by byte, so neither host byte order nor struct
 * padding matters. FromEEProm and ToEEProm mirror each other and carry the CRC untouched: the
 * caller compares it with ComputeCRC after reading and stores a fresh one before writing.
 */
#include "usb/Lumo7IfeI2C.h"

#include <algorithm>
#include <cstring>

#include "base/CRC32.h"

namespace lumo {

namespace {

uint16_t GetBE16(const uint8_t* P) { return static_cast<uint16_t>(P[0] << 8 | P[1]); }
void PutBE16(uint8_t* P, uint16_t V) {
    P[0] = static_cast<uint8_t>(V >> 8);
    P[1] = static_cast<uint8_t>(V);
}
uint16_t GetLE16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | P[1] << 8); }
void PutLE16(uint8_t* P, uint16_t V) {
    P[0] = static_cast<uint8_t>(V);
    P[1] = static_cast<uint8_t>(V >> 8);
}
uint32_t GetLE32(const uint8_t* P) { return uint32_t{GetLE16(P)} | uint32_t{GetLE16(P + 2)} << 16; }
void PutLE32(uint8_t* P, uint32_t V) {
    PutLE16(P, static_cast<uint16_t>(V));
    PutLE16(P + 2, static_cast<uint16_t>(V >> 16));
}

}  // namespace

TI2CControllerConfig TI2CControllerConfig::FromEEProm(const TBytes& Bytes) {
    TI2CControllerConfig R;
    R.ConfigFlags = GetBE16(&Bytes[0]);
    R.Version = GetBE16(&Bytes[2]);
    std::memcpy(R.Serial.data(), &Bytes[4], SerialSize);
    // The CRC starts at 21, directly after the 4 bytes of words and the 17 of serial.
    R.CRC = GetLE32(&Bytes[21]);
    return R;
}

TI2CControllerConfig::TBytes TI2CControllerConfig::ToEEProm() const {
    TBytes Bytes{};
    PutBE16(&Bytes[0], ConfigFlags);
    PutBE16(&Bytes[2], Version);
    std::memcpy(&Bytes[4], Serial.data(), SerialSize);
    PutLE32(&Bytes[21], CRC);
    return Bytes;
}

uint32_t TI2CControllerConfig::ComputeCRC() const {
    // Bytes 2 and 3 stay zero, so a changed Version alone does not invalidate a record.
    uint8_t Covered[21] = {};
    PutLE16(&Covered[0], ConfigFlags);
    std::memcpy(&Covered[4], Serial.data(), SerialSize);
    return UpdateCRC32(Covered, sizeof Covered);
}

std::string TI2CControllerConfig::SerialText() const {
    // The length is bounded because a record straight from the EEPROM may lack a NUL.
    return std::string(Serial.data(), ::strnlen(Serial.data(), SerialSize));
}

void TI2CControllerConfig::SetSerialText(std::string_view Text) {
    Serial.fill('\0');
    std::copy_n(Text.data(), std::min(Text.size(), SerialSize - 1), Serial.begin());
}

TFilterControllerType ControllerTypeOf(uint16_t Version) {
    return Version <= 0x8100 ? ctPhilips1 : ctPhilips2;
}

std::optional<THardwareInformation> ParseHardwareBlock(const std::array<uint8_t, HardwareBlockSize>& Block) {
    if (GetLE16(&Block[0]) == 0) return std::nullopt;
    const uint16_t Pixels = GetLE16(&Block[18]);
    // The defaults replace all three fields, whatever types the block names.
    if (Pixels == 0) return THardwareInformation{11, 23, 2080};
    return THardwareInformation{Block[6], Block[16], Pixels};
}

}  // namespace lumo
