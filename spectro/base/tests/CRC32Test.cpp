/*
 * Pins the CRC-32 table and both checksum functions, one taking a 16-bit length and one for longer
 * buffers, to known values, to zero for empty input and to each other at 65535 bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/CRC32.h"

namespace lumo {
namespace {

TEST(CRC32, PublishedValues) {
    struct Case {
        std::string data;
        uint32_t crc;
    };
    // The zero byte is built by count, since a string made from a literal would stop at the zero
    // and be empty.
    const Case cases[] = {
        {"123456789", 0xCBF43926u},  // the published check value
        {"a", 0xE8B7BE43u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {std::string(1, '\0'), 0xD202EF8Du},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpdateCRC32(c.data.data(), static_cast<uint16_t>(c.data.size())), c.crc) << c.data;
        EXPECT_EQ(UpdateCRC32Long(c.data.data(), c.data.size()), c.crc) << c.data;
    }
    EXPECT_EQ(CRC32Tab[1], 0x77073096u);
    EXPECT_EQ(CRC32Tab[255], 0x2D02EF8Du);
}

TEST(CRC32, EmptyReadsNothingAndCallsDoNotChain) {
    EXPECT_EQ(UpdateCRC32(nullptr, 0), 0u);
    EXPECT_EQ(UpdateCRC32Long(nullptr, 0), 0u);
    const char* data = "123456789";
    EXPECT_EQ(UpdateCRC32(data, 9), UpdateCRC32(data, 9));
}

TEST(CRC32, LongBuffersAgreeWithTheShortForm) {
    std::vector<uint8_t> data(70000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    EXPECT_EQ(UpdateCRC32(data.data(), 65535), UpdateCRC32Long(data.data(), 65535));
    EXPECT_NE(UpdateCRC32Long(data.data(), 65535), UpdateCRC32Long(data.data(), 65534));
    // The cast leaves 70000 - 65536 = 4464, so the short form covers just the first 4464 bytes.
    EXPECT_NE(UpdateCRC32Long(data.data(), 70000), UpdateCRC32(data.data(), static_cast<uint16_t>(70000)));
}

}  // namespace
}  // namespace lumo
