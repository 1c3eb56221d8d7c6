#pragma once
// The framing of a folder archive in a device's I2C memory: two 64 KiB banks with two-byte
// memory addresses; a 36-byte header (TI2CAccessoryRecord) at address 0 of the first bank, then
// the zip stream from address 128 on, continued from address 0 of the second bank. The device
// base class packs and unpacks the folder (DirectoryToDevice, DeviceToDirecotry); these routines
// move the bytes, so the framing can be driven over any memory.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "devices/CommonTypes.h"

namespace lumo {

inline constexpr uint8_t ArchiveFirstBank = 0xD3;
inline constexpr uint8_t ArchiveSecondBank = 0xD7;
inline constexpr uint16_t ArchiveStart = 128;                          // in the first bank
inline constexpr uint32_t ArchiveFirstBankRoom = 0x10000 - ArchiveStart;  // 65408
inline constexpr uint32_t ArchiveLimit = ArchiveFirstBankRoom + 0x10000;  // 130944: first too large
inline constexpr uint16_t ArchiveChunkSize = 128;

// The device memory: a read or write of Count bytes at Address of a bank (the device address
// byte). False or an exception is a failure.
struct TArchiveMemory {
    std::function<bool(uint8_t Bank, void* Buffer, uint16_t Address, uint16_t Count)> Read;
    std::function<bool(uint8_t Bank, const void* Buffer, uint16_t Address, uint16_t Count)> Write;
};

// The header as it stands in memory; a memory that cannot be read raises
// "No 16Bit Addressing EEProm" (-61).
TI2CAccessoryRecord ProbeArchiveHeader(const TArchiveMemory& Memory);

// Stores Archive behind a header that keeps the serial field of Found. Raises "Archive to large"
// (-62) with the memory untouched, or "Error writing EEProm" (-61) when a write fails; after the
// first header write a failure leaves a header of length 0 and CRC 0.
void StoreArchive(const TArchiveMemory& Memory, const TI2CAccessoryRecord& Found,
                  std::string_view Archive);

// The stored archive. A header that fails its CRC, or whose length or start would reach past
// the banks, raises "DeviceToDirectory CRC Error" (-60) before anything is allocated; a failed
// read "Error reading EEProm" (-61).
std::string LoadArchive(const TArchiveMemory& Memory);

}  // namespace lumo
