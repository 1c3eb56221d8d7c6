// The controller record and the hardware information block as the electronics store them.
#include <gtest/gtest.h>

#include "usb/Lumo7IfeI2C.h"

namespace lumo {
namespace {

// Builds a stored record of zeros with Head at its start and the CRC at byte 21, after the
// serial's 17 bytes from byte 4.
TI2CControllerConfig::TBytes EEProm(std::initializer_list<uint8_t> Head, std::initializer_list<uint8_t> CRC) {
    TI2CControllerConfig::TBytes Bytes{};
    std::copy(Head.begin(), Head.end(), Bytes.begin());
    std::copy(CRC.begin(), CRC.end(), Bytes.begin() + 21);
    return Bytes;
}

TEST(ControllerRecord, WordsBigEndianCRCLittleEndian) {
    // Flags 00 03 and version 01 06 have the high byte first; the CRC bytes 2B 47 56 9D have the
    // low byte first and read as 0x9D56472B.
    const auto Stored = EEProm({0x00, 0x03, 0x01, 0x06, '1', '2', '3', '4'}, {0x2B, 0x47, 0x56, 0x9D});
    const TI2CControllerConfig R = TI2CControllerConfig::FromEEProm(Stored);
    EXPECT_EQ(R.ConfigFlags, 3);
    EXPECT_EQ(R.Version, 0x0106);
    EXPECT_EQ(R.SerialText(), "1234");
    EXPECT_EQ(R.CRC, 0x9D56472Bu);
    EXPECT_EQ(R.ComputeCRC(), 0x9D56472Bu);
    EXPECT_EQ(R.ToEEProm(), Stored);

    // Version is outside the CRC; flags and serial are inside.
    TI2CControllerConfig Other = R;
    Other.Version = 0x8200;
    EXPECT_EQ(Other.ComputeCRC(), R.CRC);
    EXPECT_EQ(Other.ToEEProm()[2], 0x82);
    // 0x0300 has the same two bytes as 3 in the other order, so the CRC depends on their order.
    Other.ConfigFlags = 0x0300;
    EXPECT_NE(Other.ComputeCRC(), R.CRC);
}

TEST(ControllerRecord, SerialKeepsSixteenCharactersAndANul) {
    TI2CControllerConfig R;
    R.SetSerialText("ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(R.SerialText(), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(R.ToEEProm()[20], 0);
    R.SetSerialText("12");
    EXPECT_EQ(R.SerialText(), "12");
    // "12" fills bytes 4 and 5. Byte 7 held the "D" of the longer serial and must be cleared too,
    // not just cut off by a terminator.
    EXPECT_EQ(R.ToEEProm()[7], 0);
}

TEST(ControllerRecord, TypeByVersion) {
    EXPECT_EQ(ControllerTypeOf(0x0106), ctPhilips1);
    EXPECT_EQ(ControllerTypeOf(0x8100), ctPhilips1);
    // 0x8101 is the first version of the second type; 0x8100 still belongs to the first.
    EXPECT_EQ(ControllerTypeOf(0x8101), ctPhilips2);
}

TEST(HardwareBlock, FirstWordZeroPixelWordZeroOrTheBlocksBytes) {
    std::array<uint8_t, HardwareBlockSize> Block{};
    Block[6] = 12;
    Block[16] = 10;
    EXPECT_FALSE(ParseHardwareBlock(Block));
    // Makes the first word nonzero, so the block counts as present. Its pixel word is still zero,
    // and the defaults 2080, 11 and 23 replace the 12 and 10 stored in it.
    Block[1] = 1;
    auto Info = ParseHardwareBlock(Block);
    ASSERT_TRUE(Info);
    EXPECT_EQ(Info->Pixels, 2080);
    EXPECT_EQ(Info->FEEType, 11);
    EXPECT_EQ(Info->SensorType, 23);
    Block[18] = 0x00;
    // The pixel word is little-endian: bytes 00 01 are 256. With it nonzero, the stored types
    // count.
    Block[19] = 0x01;
    Info = ParseHardwareBlock(Block);
    EXPECT_EQ(Info->Pixels, 256);
    EXPECT_EQ(Info->FEEType, 12);
    EXPECT_EQ(Info->SensorType, 10);
}

}  // namespace
}  // namespace lumo
