// The walk over firmware records: what it reports, what it skips and where it stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "usb/firmware/FirmwareRecords.h"

namespace lumo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A record with its true checksum.
// The record is sized once (header, data, checksum) and filled in place.
Bytes Record(std::uint8_t Type, std::uint16_t Address, const Bytes& Data) {
    const std::size_t Header = 4;
    Bytes R(Header + Data.size() + 1);
    // The length has one byte, so Data may hold at most 255 bytes; the tests pass three at most.
    R[0] = static_cast<std::uint8_t>(Data.size());
    R[1] = static_cast<std::uint8_t>(Address >> 8);
    R[2] = static_cast<std::uint8_t>(Address);
    R[3] = Type;
    for (std::size_t I = 0; I < Data.size(); ++I) R[Header + I] = Data[I];
    unsigned Sum = 0;
    // The bound leaves out the last byte, which is the checksum still to be set.
    for (std::size_t I = 0; I + 1 < R.size(); ++I) Sum += R[I];
    // The low byte of the negated sum brings the total to 0 modulo 256. An empty end record sums
    // to 1 and gets 0xFF.
    R.back() = static_cast<std::uint8_t>(-Sum);
    return R;
}

Bytes Join(std::initializer_list<Bytes> Parts) {
    Bytes All;
    for (const Bytes& P : Parts) All.insert(All.end(), P.begin(), P.end());
    return All;
}

// "address:data bytes" of every data record, then how the walk ended and where.
std::string DataWalk(const Bytes& Image) {
    TFirmwareRecordWalk Walk(Image);
    TFirmwareRecord R;
    std::string Out;
    while (Walk.NextData(R)) {
        Out += std::to_string(R.Address) + ":";
        for (std::uint8_t B : R.Data) Out += std::to_string(B) + ",";
        Out += " ";
    }
    // The texts follow the order of TFirmwareWalkEnd, whose value is the index; a new or moved
    // enumerator needs the same change here.
    const char* Ends[] = {"walking", "end record", "end of image", "record past end"};
    return Out + Ends[static_cast<int>(Walk.End())] + " @" + std::to_string(Walk.Offset());
}

TEST(FirmwareRecordWalk, ReportsDataRecordsUntilTheEndRecord) {
    const Bytes Data1 = Record(0, 0x1234, {1, 2, 3});
    const Bytes Other = Record(4, 0x0000, {0xFF, 0xFF});
    const Bytes Empty = Record(0, 0x0010, {});
    const Bytes End = Record(1, 0, {});
    struct Case {
        const char* What;
        Bytes Image;
        std::string Walk;
    };
    // The offsets follow from record sizes of 5 plus the data length. In the second case 8 + 7 + 6
    // + 5 = 26, just behind the end record, and the record after it is not reached. The cut cases
    // stop at 8, where the broken record starts. Addresses appear in decimal, so 0x1234 reads
    // 4660.
    const Case Cases[] = {
        {"empty image", {}, "end of image @0"},
        {"other types skipped, data after the end record ignored",
         Join({Data1, Other, Record(0, 0xFFFF, {9}), End, Record(0, 5, {7})}),
         "4660:1,2,3, 65535:9, end record @26"},
        {"zero-length data record", Join({Empty, End}), "16: end record @10"},
        {"no end record", Join({Data1, Other}), "4660:1,2,3, end of image @15"},
        {"record cut in its data", Join({Data1, Bytes{3, 0, 0, 0, 1, 2}}),
         "4660:1,2,3, record past end @8"},
        {"record cut in its checksum", Join({Data1, Bytes{3, 0, 0, 0, 1, 2, 3}}),
         "4660:1,2,3, record past end @8"},
        {"record cut in its frame", Join({Data1, Bytes{0, 0, 0, 1}}), "4660:1,2,3, record past end @8"},
        {"length 255 past the end", Bytes{255, 0, 0, 0, 0}, "record past end @0"},
        {"checksums are not checked on the walk", Bytes{1, 0, 2, 0, 5, 0x77}, "2:5, end of image @6"},
    };
    for (const Case& C : Cases) EXPECT_EQ(DataWalk(C.Image), C.Walk) << C.What;
}

TEST(FirmwareRecordWalk, NextReportsEveryRecordWithItsChecksum) {
    Bytes Image = Join({Record(0, 0x0100, {0xAA, 0x55}), Record(2, 0, {0x10, 0x00}), Record(1, 0, {})});
    Image[6] ^= 1;  // the first record's checksum
    TFirmwareRecordWalk Walk(Image);
    TFirmwareRecord R;
    std::vector<std::pair<int, bool>> Seen;
    while (Walk.Next(R)) Seen.emplace_back(R.Type, R.ChecksumValid());
    // The type 2 record, which NextData would skip, is reported here, and the bad checksum of the
    // first record does not stop the walk.
    EXPECT_EQ(Seen, (std::vector<std::pair<int, bool>>{{0, false}, {2, true}, {1, true}}));
    EXPECT_EQ(Walk.End(), TFirmwareWalkEnd::EndRecord);
    // The end state stays set, so a further call reports nothing.
    EXPECT_FALSE(Walk.Next(R));
}

TEST(FirmwareRecordWalk, MeasuresFiguresOverTheWholeImage) {
    // The records start at 0, 7, 13, 18, 25 and 31. They cover an address order that is not
    // ascending, an empty data record, one that runs past 0xFFFF and one of another type.
    Bytes Image = Join({Record(0, 0x0200, {1, 2}), Record(0, 0x0100, {3}), Record(0, 0x0300, {}),
                        Record(0, 0xFFFF, {4, 5}), Record(7, 0x9000, {6}), Record(1, 0, {})});
    Image[Image.size() - 1] ^= 0x80;  // the end record's checksum
    Image[7 + 4] ^= 1;                // the data of the record at 0x0100
    const TFirmwareFigures F = MeasureFirmware(Image);
    // The empty record counts as a data record but adds no bytes and no address; the type 7 record
    // counts in neither figure, so its address 0x9000 has no effect.
    EXPECT_EQ(F.DataRecords, 4u);
    EXPECT_EQ(F.DataBytes, 5u);
    EXPECT_EQ(F.LowestAddress, 0x0100u);
    // Two bytes from 0xFFFF end at 0xFFFF + 2 - 1 = 0x10000.
    EXPECT_EQ(F.HighestAddress, 0x10000u);  // past 0xFFFF, not wrapped
    // The spoiled end record counts along with the data record at offset 7, which comes first.
    EXPECT_EQ(F.BadChecksums, 2u);
    EXPECT_EQ(F.FirstBadChecksum, 7u);
    EXPECT_EQ(F.End, TFirmwareWalkEnd::EndRecord);
    EXPECT_EQ(F.EndOffset, Image.size());
}

}  // namespace
}  // namespace lumo
