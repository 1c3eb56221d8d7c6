// Firmware images as binary records: [data length: 1][address: 2, high byte first][type: 1]
// [data][checksum: 1, the two's complement of the sum of the record's other bytes]. Type 0 is
// data, type 1 ends the image, other types are skipped. The one walk over these records serves
// the firmware download, the simulated controller and the build's check of real images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace lumo {

inline constexpr std::uint8_t FirmwareDataRecord = 0;
inline constexpr std::uint8_t FirmwareEndRecord = 1;
// Bytes of a record besides its data.
inline constexpr std::size_t FirmwareRecordOverhead = 5;

struct TFirmwareRecord {
    std::size_t Offset = 0;  // of the record in the image
    std::uint8_t Type = 0;
    std::uint16_t Address = 0;
    std::span<const std::uint8_t> Data;
    std::uint8_t Checksum = 0;

    bool ChecksumValid() const;
};

enum class TFirmwareWalkEnd {
    Walking,
    EndRecord,      // the end record was read
    EndOfImage,     // the image ended after a complete record, without an end record
    RecordPastEnd,  // a record runs past the image: an error; its bytes are never reported
};

// Walks an image's records from its start; the next record starts length + 5 bytes further.
class TFirmwareRecordWalk {
public:
    explicit TFirmwareRecordWalk(std::span<const std::uint8_t> Image) : FImage(Image) {}

    // The next record of any type, the end record included; false once the walk is over.
    bool Next(TFirmwareRecord& Record);
    // The next data record, skipping other types; false at the end record or when the walk is
    // over.
    bool NextData(TFirmwareRecord& Record);

    TFirmwareWalkEnd End() const { return FEnd; }
    bool Failed() const { return FEnd == TFirmwareWalkEnd::RecordPastEnd; }
    // Offset of the next record; after RecordPastEnd, of the record that runs past the image.
    std::size_t Offset() const { return FOffset; }

private:
    std::span<const std::uint8_t> FImage;
    std::size_t FOffset = 0;
    TFirmwareWalkEnd FEnd = TFirmwareWalkEnd::Walking;
};

// What one walk over a whole image finds.
struct TFirmwareFigures {
    std::size_t DataRecords = 0;
    std::size_t DataBytes = 0;
    // The lowest and the highest address a data record writes (not valid without data bytes);
    // 32 bits, so a record that runs past 0xFFFF shows.
    std::uint32_t LowestAddress = 0;
    std::uint32_t HighestAddress = 0;
    std::size_t BadChecksums = 0;        // over records of every type, the end record included
    std::size_t FirstBadChecksum = 0;    // offset of the first such record
    TFirmwareWalkEnd End = TFirmwareWalkEnd::Walking;
    std::size_t EndOffset = 0;           // after the end record, or where the walk stopped
};

TFirmwareFigures MeasureFirmware(std::span<const std::uint8_t> Image);

}  // namespace lumo
