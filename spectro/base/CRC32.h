#pragma once
// CRC-32 of the zip format: reflected polynomial 0xEDB88320, start value 0xFFFFFFFF,
// complemented result. Each call checks one whole buffer; nothing carries between calls.

#include <array>
#include <cstddef>
#include <cstdint>

namespace lumo {

// The lookup table, built by the compiler.
extern const std::array<uint32_t, 256> CRC32Tab;

// CRC-32 of `length` bytes at `data`; 0 for a length of 0, without reading.
uint32_t UpdateCRC32(const void* data, uint16_t length);

// The same for buffers of any length.
uint32_t UpdateCRC32Long(const void* data, size_t length);

}  // namespace lumo
