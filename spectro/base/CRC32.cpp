/*
 * Folds a buffer into its checksum one byte at a time through a 256-entry table computed at
 * compile time, with the 16-bit-length entry point forwarding to the long one.
 */
#include "base/CRC32.h"

namespace lumo {

namespace {
constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[n] = c;
    }
    return table;
}
}  // namespace

constinit const std::array<uint32_t, 256> CRC32Tab = MakeTable();

uint32_t UpdateCRC32Long(const void* data, size_t length) {
    if (length == 0) return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t c = 0xFFFFFFFFu;
    // The low byte picks the entry; the shift drops that byte.
    for (size_t i = 0; i < length; ++i) c = CRC32Tab[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

uint32_t UpdateCRC32(const void* data, uint16_t length) { return UpdateCRC32Long(data, length); }

}  // namespace lumo
